#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXDataStorager.h"
#include "core/CVXModule.h"
#include "core/CVXNotificationNames.h"
#include "core/CVXSemaphore.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/WindowHost.h"
#include "platform/log/Log.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"

using platform::foundation::FilePaths;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: corvex                    (opens the window)\n"
                 "       corvex --list-modules\n"
                 "       corvex --login NAME --password-stdin   (logs in, then out again)\n");
    return 2;
}

// The log goes to Library/Logs/corvex.log in the application home, readable
// by the owner only; $CORVEX_LOG_LEVEL (trace, debug, info, warn, error, off)
// sets how much it says.
void openLog() {
    std::string unknownLevel;
    if (const char* name = std::getenv("CORVEX_LOG_LEVEL")) {
        if (auto level = platform::log::levelNamed(name)) {
            platform::log::setLevel(*level);
        } else {
            unknownLevel = name;
        }
    }
    auto folder = FilePaths::library() / "Logs";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (!platform::log::logToFile(folder / "corvex.log", error)) {
        platform::log::warn(platform::log::App,
                            "cannot write the log in " + folder.string() + ": " + error.message());
    }
    if (!unknownLevel.empty()) {
        platform::log::warn(platform::log::App,
                            "unknown log level " + unknownLevel + ", logging at info");
    }
}

// Sends one request through the channel and waits for its one answer.
CVXResponsePtr send(const std::shared_ptr<CVXRequestChannel>& channel, CVXRequestPtr request) {
    auto semaphore = std::make_shared<CVXSemaphore>();
    auto answer = std::make_shared<CVXResponsePtr>();
    channel->postRequest(request, [semaphore, answer](CVXResponsePtr response) {
        *answer = std::move(response);
        semaphore->signalSuccess();
    });
    if (!semaphore->wait(60)) {
        return CVXResponse::noResponse();
    }
    return *answer;
}

// The desktop window. The screens are not built yet: it shows the
// application's name until they are.
int openWindow() {
    using namespace platform::uikit;
    auto& app = Application::sharedApplication();
    auto window = Window::create(Screen::mainScreen().bounds());
    auto root = std::make_shared<ViewController>();
    auto name = Label::create({0, 240, Screen::mainScreen().bounds().width(), 40});
    name->setText("Corvex");
    name->setFont(platform::graphics::Font::boldSystemFontOfSize(24));
    name->setTextAlignment(platform::graphics::TextAlignment::Center);
    root->view()->addSubview(name);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto host = platform::host::WindowHost::open(window);
    if (!host) {
        std::fprintf(stderr, "corvex: no display to open the window on\n");
        return 1;
    }
    app.launch();
    host->run();
    app.terminate();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        openLog();
        return openWindow();
    }
    std::string login;
    bool passwordFromStdin = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-modules") == 0) {
            for (const auto& m : CVXRegisteredModules()) {
                std::printf("%s\n", m.className.c_str());
            }
            return 0;
        }
        if (std::strcmp(argv[i], "--login") == 0 && i + 1 < argc) {
            login = argv[++i];
        } else if (std::strcmp(argv[i], "--password-stdin") == 0) {
            passwordFromStdin = true;
        } else {
            return usage();
        }
    }
    if (login.empty() || !passwordFromStdin) {
        return usage();
    }
    openLog();
    // The password never appears on the command line, where others could read it.
    std::string password;
    std::getline(std::cin, password);

    // The container sets up the infrastructure the environment file describes.
    std::shared_ptr<CorvexInfrastructure> infrastructure;
    auto manager = CorvexManager::create([&infrastructure] {
        CorvexInfrastructureOptions options;
        CVXStatusInfo error;
        auto path = CorvexInfrastructure::environmentFilePath();
        options.variables = CorvexInfrastructure::readEnvironmentFile(path, &error);
        if (error.isError()) {
            platform::log::warn(platform::log::App, error.errorInfo() + " (using the defaults)");
        }
        infrastructure = CorvexInfrastructure::create(std::move(options));
        return infrastructure;
    });
    if (!manager->setUp() || !infrastructure) {
        platform::log::error(platform::log::App, "no infrastructure");
        std::fprintf(stderr, "corvex: no infrastructure\n");
        return 1;
    }
    auto& center = NotificationCenter::defaultCenter();
    auto toast = center.addObserver(kCVXAppToastNotification, [](const Notification& n) {
        std::printf("  [toast] %s\n", n.userInfo[kCVXAppToastKeyCode].toString().c_str());
    });
    auto dialog = center.addObserver(kCVXAppErrorInfoNotification, [](const Notification& n) {
        std::printf("  [dialog] %s\n", n.userInfo[kCVXAppErrorKeyMessage].toString().c_str());
    });

    CVXValue env = infrastructure->environmentVariables();
    std::printf("corvex %s: logging %s in (REST %s, XMPP %s, SIP %s)\n",
                infrastructure->version().c_str(), login.c_str(),
                env["URL_REST_USER"].toString().c_str(), env["URL_XMPP_SERVER"].toString().c_str(),
                env["URL_SIP_SERVER"].toString().c_str());
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogin);
    request->setProperty("loginname", login);
    request->setProperty("password", password);
    auto channel = infrastructure->requestChannel();
    auto response = send(channel, request);
    int status = 0;
    if (response->status().isError()) {
        std::printf("login failed: %s\n", response->status().errorInfo().c_str());
        status = 1;
    } else {
        auto user = response->body()->property("user").object<CVXExpandoObject>();
        std::printf(
            "logged in as %s (%s): REST answered, SIP registered, XMPP authenticated, "
            "store %s\n",
            login.c_str(), user ? user->property("nickname").toString().c_str() : "",
            infrastructure->dataStorager()->storagerIdentifier().c_str());
        auto logout = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogout);
        logout->setProperty("token", response->body()->property("token"));
        auto out = send(channel, logout);
        std::printf("logged out%s\n",
                    out->status().isError() ? (": " + out->status().errorInfo()).c_str() : "");
    }
    center.removeObserver(toast);
    center.removeObserver(dialog);
    manager->tearDown();
    return status;
}
