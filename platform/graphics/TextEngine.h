// Inside the graphics library only: the one Pango context over the pinned
// fonts. Pango is not thread-safe, so every use holds lock().
#pragma once

#include <pango/pangocairo.h>

#include <mutex>

#include "platform/graphics/Font.h"

namespace platform::graphics {

class TextEngine {
public:
    static TextEngine& shared();
    std::recursive_mutex& lock() { return mutex_; }
    PangoContext* context() { return context_; }
    // Owned by the engine; valid while it lives (for the whole process).
    const PangoFontDescription* description(const Font& font);

private:
    TextEngine();
    std::recursive_mutex mutex_;
    PangoContext* context_ = nullptr;
};

}  // namespace platform::graphics
