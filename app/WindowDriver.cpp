#include "app/WindowDriver.h"

#include <cstdio>
#include <memory>

#include "app/Launch.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "platform/host/WindowHost.h"
#include "platform/uikit/Application.h"
#include "ui/shell/CVXAppDelegate.h"

int runWindow() {
    using namespace platform::uikit;
    useWifiStandIn();
    CorvexManager::setInfrastructureFactory(makeInfrastructure);
    auto& app = Application::sharedApplication();
    auto delegate = std::make_shared<CVXAppDelegate>();
    app.setDelegate(delegate);
    app.launch();
    auto host = platform::host::WindowHost::open(delegate->window());
    if (!host) {
        std::fprintf(stderr, "corvex: no display to open the window on\n");
        app.terminate();
        // The delegate and its window go now, before the process-wide lists they leave.
        app.setDelegate(nullptr);
        return 1;
    }
    setRunningWindow(host.get());
    host->run();
    setRunningWindow(nullptr);
    app.terminate();
    // The delegate and its window go now, before the process-wide lists they leave.
    app.setDelegate(nullptr);
    return 0;
}
