// Inside the graphics library only: the one Pango context over the pinned
// fonts. Pango is not thread-safe, so every use holds lock().
#pragma once

#include <pango/pangocairo.h>

#include <mutex>

namespace platform::graphics {

class TextEngine {
public:
    static TextEngine& shared();
    std::recursive_mutex& lock() { return mutex_; }
    PangoContext* context() { return context_; }
    // The pinned faces at a size in points, regular or bold. Owned by the
    // engine; valid while it lives (for the whole process).
    const PangoFontDescription* description(double pointSize, bool bold);

private:
    TextEngine();
    std::recursive_mutex mutex_;
    PangoContext* context_ = nullptr;
};

}  // namespace platform::graphics
