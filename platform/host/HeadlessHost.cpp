/*
 * Draws a view tree into a bitmap without a display and can save it as PNG. The calls build on one
 * another: snapshot picks the path and calls writePNG, which calls render, which creates the
 * bitmap and hands it to renderInto for the drawing.
 */
#include "platform/host/HeadlessHost.h"

#include <cstdlib>

#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"

namespace platform::host {

std::unique_ptr<graphics::Bitmap> HeadlessHost::render(uikit::View& view,
                                                       std::optional<double> scale,
                                                       std::optional<graphics::Color> background) {
    // Layout comes first because the bitmap takes its size from the view's frame.
    view.layoutIfNeeded();
    auto bitmap = graphics::Bitmap::create(view.frame().size,
                                           scale.value_or(uikit::Screen::mainScreen().scale()));
    if (!bitmap) {
        return nullptr;
    }
    renderInto(view, *bitmap, background);
    return bitmap;
}

void HeadlessHost::renderInto(uikit::View& view, graphics::Bitmap& frame,
                              std::optional<graphics::Color> background) {
    // Repeated here for callers that bring their own bitmap; it must run before the frame is read
    // below.
    view.layoutIfNeeded();
    if (background) {
        frame.clear(*background);
    } else {
        // Clears even without a background, so nothing from an earlier use of the bitmap shows
        // through.
        frame.clear(graphics::Color::clearColor());
    }
    const graphics::Rect rect = view.frame();
    auto& context = frame.context();
    // Confines the shift to the view tree; the status bar is drawn after the restore, in the
    // bitmap's own coordinates. A frame at (20, 40) is shifted by (-20, -40).
    context.save();
    // The view draws in its superview's coordinates: put its frame at the origin.
    context.translate(-rect.origin.x, -rect.origin.y);
    view.renderTree(context);
    context.restore();
    // A whole window shows with the status bar over its top, as on screen.
    if (dynamic_cast<uikit::Window*>(&view) && rect.origin.y == 0) {
        uikit::Application::sharedApplication().drawStatusBar(context);
    }
}

bool HeadlessHost::writePNG(uikit::View& view, const std::filesystem::path& path,
                            std::optional<double> scale) {
    auto bitmap = render(view, scale);
    return bitmap && bitmap->writePNG(path);
}

std::optional<std::filesystem::path> HeadlessHost::snapshot(uikit::View& view,
                                                            const std::string& name) {
    const char* dir = std::getenv("CORVEX_SNAPSHOT_DIR");
    // Without a directory in the environment nothing is written. The name must be a plain file
    // name: "home" becomes home.png in that directory.
    if (!dir || !*dir || name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos) {
        return std::nullopt;
    }
    std::filesystem::path path = std::filesystem::path(dir) / (name + ".png");
    std::error_code ec;
    // An error here is not examined; the result depends on whether the PNG gets written.
    std::filesystem::create_directories(dir, ec);
    if (!writePNG(view, path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace platform::host
