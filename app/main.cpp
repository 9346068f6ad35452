#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include "app/ScreenWalk.h"
#include "channels/sip/SIPPhone.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXModule.h"
#include "core/CVXNotificationNames.h"
#include "core/CVXSemaphore.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/cruise/CVXOrderManager.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/WindowHost.h"
#include "platform/log/Log.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Application.h"
#include "ui/shell/CVXAppDelegate.h"

using platform::foundation::FilePaths;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

// The open window, while it runs: set and read on the main thread; the flag
// tells the signal waiter that there is one to close.
platform::host::WindowHost* gWindow = nullptr;
std::atomic<bool> gWindowRunning{false};

// SIGTERM and SIGINT end the application as a normal exit does: an open
// window closes through its run loop and main returns; without a window (or
// when the window has not closed within a few seconds, or at a second
// signal) the process leaves through the quick exit, which runs the handlers
// a normal exit runs last, the removal of the phone's folder among them.
// Called first thing in main, before any other thread exists, so that every
// thread inherits the blocked signals and only the waiter takes them.
void endOnSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        if (gWindowRunning.load()) {
            platform::dispatch::mainQueue()->async([] {
                if (gWindow) {
                    gWindow->stop();
                }
            });
            struct timespec patience {
                5, 0
            };
            siginfo_t info;
            (void)sigtimedwait(&set, &info, &patience);
        }
        std::quick_exit(128 + sig);
    }).detach();
}

int usage() {
    std::fprintf(stderr,
                 "usage: corvex                    (opens the window)\n"
                 "       corvex --list-modules\n"
                 "       corvex --login NAME --password-stdin   (logs in, runs the account\n"
                 "                                              lifecycle, then logs out)\n"
                 "       corvex --screens DIR --login NAME --password-stdin\n"
                 "              (without a display: the screens from launch through the\n"
                 "              login, the password change, the profile and the main tabs\n"
                 "              to the logout, each written to DIR as a PNG, listed with\n"
                 "              its texts in DIR/screens.json)\n");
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

// The begin, step and end events of the account lifecycle's runs. The bus
// delivers them concurrently, so the steps are put in order by their number
// once the run's end has arrived.
class LifecycleSteps {
public:
    LifecycleSteps() {
        for (const char* event : {CVXEvent::InitializeStep, CVXEvent::InitializeEnd,
                                  CVXEvent::FinalizeStep, CVXEvent::FinalizeEnd}) {
            if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
                    event, [state = state_](const std::string& name, const CVXValue& argument) {
                        std::lock_guard lock(state->mutex);
                        state->heard.push_back({name, argument});
                    })) {
                CVXEventToken token = 0;
                setter->setToken()(&token);
                tokens_.push_back(token);
            }
        }
    }
    ~LifecycleSteps() {
        for (auto token : tokens_) {
            CVXEventBus::sharedInstance()->unsubscribeForToken(token);
        }
    }
    // Waits for the end of a run and prints its steps; false when it never ended.
    bool print(const char* title, const char* stepEvent, const char* endEvent) {
        std::map<int64_t, std::string> steps;
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard lock(state_->mutex);
                bool ended = false;
                for (const auto& [name, argument] : state_->heard) {
                    ended = ended || name == endEvent;
                    if (name == stepEvent) {
                        steps[argument["step"].toInt64()] =
                            argument["name"].toString() + " (" +
                            std::to_string(argument["step"].toInt64() + 1) + "/" +
                            argument["count"].toString() + ")";
                    }
                }
                if (ended) {
                    std::printf("%s: %zu step%s\n", title, steps.size(),
                                steps.size() == 1 ? "" : "s");
                    for (const auto& [index, text] : steps) {
                        std::printf("  %s\n", text.c_str());
                    }
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("%s: no end within 30 s\n", title);
        return false;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::pair<std::string, CVXValue>> heard;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<CVXEventToken> tokens_;
};

// Waits at most a minute for a block's one answer.
template <class T>
class Awaited {
public:
    std::function<void(const T&)> block() {
        return [state = state_](const T& value) {
            state->value = value;
            state->semaphore.signalSuccess();
        };
    }
    std::optional<T> wait() {
        if (!state_->semaphore.wait(60)) {
            return std::nullopt;
        }
        return state_->value;
    }

private:
    struct State {
        CVXSemaphore semaphore;
        T value;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The container's infrastructure, from the environment file.
std::shared_ptr<CorvexInfrastructure> makeInfrastructure() {
    CorvexInfrastructureOptions options;
    CVXStatusInfo error;
    auto path = CorvexInfrastructure::environmentFilePath();
    options.variables = CorvexInfrastructure::readEnvironmentFile(path, &error);
    if (error.isError()) {
        platform::log::warn(platform::log::App, error.errorInfo() + " (using the defaults)");
    }
    return CorvexInfrastructure::create(std::move(options));
}

// A machine away from the ship names the ship's Wi-Fi by hand.
void useWifiStandIn() {
    if (const char* name = std::getenv("CORVEX_WIFI_NAME"); name && *name) {
        platform::net::NetworkInfo::setCurrent(
            std::make_shared<platform::net::FixedNetworkInfo>(name, true));
    }
}

// The desktop window, on the screen the application chooses at launch.
int openWindow() {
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
    gWindow = host.get();
    gWindowRunning = true;
    host->run();
    gWindowRunning = false;
    gWindow = nullptr;
    app.terminate();
    // The delegate and its window go now, before the process-wide lists they leave.
    app.setDelegate(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    endOnSignals();
    // The window opens without waiting for the SIP library to start.
    SIPPhone::setDefaultPhoneStartsInBackground(true);
    if (argc == 1) {
        openLog();
        return openWindow();
    }
    std::string login;
    std::string screens;
    bool passwordFromStdin = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-modules") == 0) {
            for (const auto& m : CVXRegisteredModules()) {
                std::printf("%s\n", m.className.c_str());
            }
            return 0;
        }
        if (std::strcmp(argv[i], "--screens") == 0 && i + 1 < argc) {
            screens = argv[++i];
        } else if (std::strcmp(argv[i], "--login") == 0 && i + 1 < argc) {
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
    if (!screens.empty()) {
        useWifiStandIn();
        CorvexManager::setInfrastructureFactory(makeInfrastructure);
        return runScreenWalk(screens, login, password);
    }

    // The container sets up the infrastructure the environment file describes.
    std::shared_ptr<CorvexInfrastructure> infrastructure;
    auto manager = CorvexManager::create([&infrastructure] {
        infrastructure = makeInfrastructure();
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
    auto auth = manager->authorizationManager<CVXAuthorizationManager>();
    if (!auth) {
        std::fprintf(stderr, "corvex: no authorization module\n");
        return 1;
    }
    LifecycleSteps lifecycle;
    using LoginResult = std::pair<CVXStatusInfo, std::shared_ptr<CVXAuthorizationIdentifier>>;
    Awaited<LoginResult> loggedIn;
    auto loginBlock = loggedIn.block();
    auth->authorizeWithLoginname(login, password,
                                 [loginBlock](const CVXStatusInfo& status, const auto& identity) {
                                     loginBlock({status, identity});
                                 });
    auto result = loggedIn.wait();
    int status = 0;
    if (!result || result->first.isError() || !result->second) {
        std::printf("login failed: %s\n",
                    result ? result->first.errorInfo().c_str() : "no answer within a minute");
        status = 1;
    } else {
        const auto& identity = result->second;
        const int64_t code = result->first.errorCode();
        std::printf("logged in as %s (%s) through REST, SIP and XMPP; store %s%s\n",
                    identity->loginname.c_str(), identity->peer.c_str(),
                    infrastructure->dataStorager()->storagerIdentifier().c_str(),
                    code == CVXAuthorizationManager::kProfileWithoutRealname
                        ? "; profile to complete: no real name"
                    : code == CVXAuthorizationManager::kProfileWithoutPhone
                        ? "; profile to complete: no phone"
                        : "");
        lifecycle.print("initialization", CVXEvent::InitializeStep, CVXEvent::InitializeEnd);

        if (auto orders = manager->orderManager<CVXOrderManager>()) {
            using OrdersResult = std::pair<CVXStatusInfo, CVXValue>;
            Awaited<OrdersResult> listed;
            auto listBlock = listed.block();
            orders->queryMyOrdersWithCallback(
                [listBlock](const CVXStatusInfo& s, const CVXValue& list) {
                    listBlock({s, list});
                });
            auto list = listed.wait();
            if (!list || list->first.isError()) {
                std::printf("orders: %s\n",
                            list ? list->first.errorInfo().c_str() : "no answer within a minute");
            } else {
                std::printf("orders: %zu\n", list->second.size());
                for (const auto& item : list->second.asList()) {
                    if (auto order = item.object<CVXExpandoObject>()) {
                        std::printf("  %s %s\n", order->property("number").toString().c_str(),
                                    order->property("title").toString().c_str());
                    }
                }
            }
        }

        Awaited<CVXStatusInfo> loggedOut;
        auth->unauthorizeWithCallback(loggedOut.block());
        auto out = loggedOut.wait();
        lifecycle.print("finalization", CVXEvent::FinalizeStep, CVXEvent::FinalizeEnd);
        std::printf("logged out%s\n", !out             ? ": no answer within a minute"
                                      : out->isError() ? (": " + out->errorInfo()).c_str()
                                                       : "");
    }
    center.removeObserver(toast);
    center.removeObserver(dialog);
    manager->tearDown();
    return status;
}
