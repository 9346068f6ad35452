// The headless host: renders any view tree into an image surface at a scale
// (laying it out first) and writes it to a PNG, for tests and for people who
// want to look at a screen. Main queue only; the bitmap belongs to the caller.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/uikit/View.h"

namespace platform::host {

class HeadlessHost {
public:
    // The view and its subtree over `background`, the size of the view's
    // frame; nothing for an empty view. The scale defaults to the screen's.
    static std::unique_ptr<graphics::Bitmap> render(
        uikit::View& view, std::optional<double> scale = std::nullopt,
        std::optional<graphics::Color> background = graphics::Color::whiteColor());
    // The same into a frame the caller keeps from frame to frame (of the
    // view's size at its scale): a new frame each time would take its pages
    // from the system again.
    static void renderInto(
        uikit::View& view, graphics::Bitmap& frame,
        std::optional<graphics::Color> background = graphics::Color::whiteColor());
    [[nodiscard]] static bool writePNG(uikit::View& view, const std::filesystem::path& path,
                                       std::optional<double> scale = std::nullopt);
    // Writes <name>.png into $CORVEX_SNAPSHOT_DIR when it is set; the path
    // written, or nothing.
    static std::optional<std::filesystem::path> snapshot(uikit::View& view,
                                                         const std::string& name);
};

}  // namespace platform::host
