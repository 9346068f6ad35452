/*
 * Runs one whole session from the command line, turning the modules' callbacks into steps that
 * block the calling thread. It sets up the container, starts listening for lifecycle events, logs
 * in, prints the initialization and the orders, logs out and prints the finalization. Callbacks
 * leave their results in state they share with the waiting side, guarded by a mutex or announced
 * by a semaphore. A failed login skips everything up to the clean-up.
 */
#include "app/LoginDriver.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Launch.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXNotificationNames.h"
#include "core/CVXSemaphore.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/cruise/CVXOrderManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Log.h"
#include "ui/shell/CVXAppDelegate.h"

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

// The begin, step and end events of the account lifecycle's runs. The bus
// delivers them concurrently, so the steps are put in order by their number
// once the run's end has arrived.
class LifecycleSteps {
public:
    LifecycleSteps() {
        for (const char* event : {CVXEvent::InitializeStep, CVXEvent::InitializeEnd,
                                  CVXEvent::FinalizeStep, CVXEvent::FinalizeEnd}) {
            // The handler holds the shared state and not this object, so a delivery still running
            // while the object is destroyed writes to memory that exists.
            if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
                    event, [state = state_](const std::string& name, const CVXValue& argument) {
                        std::lock_guard lock(state->mutex);
                        state->heard.push_back({name, argument});
                    })) {
                CVXEventToken token = 0;
                // The bus hands the token out through the pointer; it is kept because the
                // destructor can unsubscribe only by token.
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
        // Keyed by step number, which sorts the steps. Each pass reads the whole list again, and a
        // step already seen just overwrites its own entry.
        std::map<int64_t, std::string> steps;
        // 3000 passes with a 10 ms sleep make the 30 seconds named in the message below.
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard lock(state_->mutex);
                bool ended = false;
                // Events are kept and not consumed, so a run that ended before this call is still
                // found. It also means that one object can follow only one run of each kind: a
                // second would seem ended at once.
                for (const auto& [name, argument] : state_->heard) {
                    // The loop goes on after finding the end, because a step may have been
                    // delivered behind it.
                    ended = ended || name == endEvent;
                    if (name == stepEvent) {
                        // Steps count from 0 and are printed from 1: step 0 with a count of 4
                        // gives "(1/4)".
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
            // Sleeps outside the lock's block, so the handlers can add events meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("%s: no end within 30 s\n", title);
        return false;
    }

private:
    struct State {
        std::mutex mutex;
        // One list for all four events, in order of arrival; print picks by name.
        std::vector<std::pair<std::string, CVXValue>> heard;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<CVXEventToken> tokens_;
};

// Waits at most a minute for a block's one answer.
template <class T>
class Awaited {
public:
    // The returned function shares the state, so an answer that comes after the wait has given up,
    // or after this object is gone, still has somewhere to go. The value is stored before the
    // signal, which lets the waiter read it without a lock.
    std::function<void(const T&)> block() {
        return [state = state_](const T& value) {
            state->value = value;
            state->semaphore.signalSuccess();
        };
    }
    // Empty when the minute passes without an answer, which callers must tell apart from an answer
    // that carries an error.
    std::optional<T> wait() {
        if (!state_->semaphore.wait(60)) {
            return std::nullopt;
        }
        return state_->value;
    }

private:
    struct State {
        CVXSemaphore semaphore;
        // Exists before the answer does, so T needs a default constructor.
        T value;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

// The exit status reflects the login alone: trouble with the lifecycle, the orders or the logout
// is printed but does not change it.
int runLogin(const std::string& login, const std::string& password) {
    // The container sets up the infrastructure the environment file describes.
    std::shared_ptr<CorvexInfrastructure> infrastructure;
    // The block captures a local by reference to keep the infrastructure for later use here. If
    // the block never ran or made nothing, the check below catches the null.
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
    // Without a window, toasts and error dialogs are printed as lines among the other output.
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
    // Subscribed before the login starts, since initialization events sent before that would be
    // missed.
    LifecycleSteps lifecycle;
    using LoginResult = std::pair<CVXStatusInfo, std::shared_ptr<CVXAuthorizationIdentifier>>;
    Awaited<LoginResult> loggedIn;
    // Awaited takes one value but the login answers with two, so the lambda below packs them into
    // a pair.
    auto loginBlock = loggedIn.block();
    auth->authorizeWithLoginname(login, password,
                                 [loginBlock](const CVXStatusInfo& status, const auto& identity) {
                                     loginBlock({status, identity});
                                 });
    auto result = loggedIn.wait();
    int status = 0;
    // Three ways to fail: no answer in time, an error status, or a status without error but no
    // identity.
    if (!result || result->first.isError() || !result->second) {
        std::printf("login failed: %s\n",
                    result ? result->first.errorInfo().c_str() : "no answer within a minute");
        status = 1;
    } else {
        const auto& identity = result->second;
        // A login that succeeded can still carry a code: the two profile codes get past isError()
        // and only add a note to the line.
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

        // The order module is optional here; without it the session goes straight to the logout.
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
                    // Items of another kind are skipped though the count above includes them: 3
                    // items with one such print "orders: 3" and two lines.
                    if (auto order = item.object<CVXExpandoObject>()) {
                        std::printf("  %s %s\n", order->property("number").toString().c_str(),
                                    order->property("title").toString().c_str());
                    }
                }
            }
        }

        Awaited<CVXStatusInfo> loggedOut;
        // This callback takes the status alone, so the block fits without a wrapper.
        auth->unauthorizeWithCallback(loggedOut.block());
        auto out = loggedOut.wait();
        lifecycle.print("finalization", CVXEvent::FinalizeStep, CVXEvent::FinalizeEnd);
        // The joined error text is a temporary that lives until the printf call is complete, so
        // its c_str() stays valid for the printing.
        std::printf("logged out%s\n", !out             ? ": no answer within a minute"
                                      : out->isError() ? (": " + out->errorInfo()).c_str()
                                                       : "");
    }
    // Removed only after the logout, so that its toasts and dialogs are printed too, and before
    // the container is torn down.
    center.removeObserver(toast);
    center.removeObserver(dialog);
    manager->tearDown();
    return status;
}
