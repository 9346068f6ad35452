#include "app/WindowDriver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/Launch.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/graphics/FontSet.h"
#include "platform/graphics/Image.h"
#include "platform/host/WindowHost.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "ui/shell/CVXAppDelegate.h"

namespace {

// Loads held back while the window starts are let go once it has drawn its
// first frame, or after half a second whatever happened (a window that is
// not shown draws nothing).
void releaseLoadsAfterFirstFrame(const platform::host::WindowHost* host,
                                 std::shared_ptr<const bool> running, int checksLeft) {
    if (!*running || host->drawCount() > 0 || checksLeft == 0) {
        platform::foundation::releaseModuleLoads();
        // The browser takes seconds to come up: it does so now, in the
        // background, rather than when the first page is asked for.
        if (*running) {
            platform::host::WindowHost::prepareWebEngine();
        }
        return;
    }
    platform::dispatch::mainQueue()->after(std::chrono::milliseconds(5), [=] {
        releaseLoadsAfterFirstFrame(host, running, checksLeft - 1);
    });
}

}  // namespace

int runWindow() {
    using namespace platform::uikit;
    platform::foundation::holdModuleLoads();
    platform::graphics::prepareFontsAhead();
    useWifiStandIn();
    CorvexManager::setInfrastructureFactory(makeInfrastructure);
    // Bundle pictures are read for the display's scale, before the first
    // screens ask for theirs.
    const double scale = platform::host::WindowHost::displayScale();
    platform::graphics::Image::setNamedPictureScale(scale);
    // No screen draws a bundle picture larger than the window.
    const auto bounds = Screen::mainScreen().bounds().size;
    platform::graphics::Image::setNamedPictureLimit(
        static_cast<int>(std::ceil(bounds.width * scale)),
        static_cast<int>(std::ceil(bounds.height * scale)));
    auto& app = Application::sharedApplication();
    auto delegate = std::make_shared<CVXAppDelegate>();
    app.setDelegate(delegate);
    app.launch();
    auto host = platform::host::WindowHost::open(delegate->window());
    if (!host) {
        platform::foundation::releaseModuleLoads();
        std::fprintf(stderr, "corvex: no display to open the window on\n");
        app.terminate();
        // The delegate and its window go now, before the process-wide lists they leave.
        app.setDelegate(nullptr);
        return 1;
    }
    auto running = std::make_shared<bool>(true);
    releaseLoadsAfterFirstFrame(host.get(), running, 100);
    setRunningWindow(host.get());
    host->run();
    *running = false;
    setRunningWindow(nullptr);
    app.terminate();
    // The delegate and its window go now, before the process-wide lists they leave.
    app.setDelegate(nullptr);
    return 0;
}
