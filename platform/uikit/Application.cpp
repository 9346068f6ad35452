/*
 * Moves the application between its life states, draws the windows with the status bar among them,
 * and passes due local notifications to the delegate. State changes go through step, one
 * neighbouring move at a time, while launch sets the starting state directly. Calls that schedule,
 * list or cancel notifications go through p_notifications, which ties this object to the current
 * shared scheduler before using it. Deliveries then hop to the main queue, where the delegate is
 * told.
 */
#include "platform/uikit/Application.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/TextLayout.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace platform::uikit {

namespace {
constexpr double kStatusBarHeight = 20;
constexpr double kShortestKeepAlive = 600;

void post(const char* name) {
    foundation::NotificationCenter::defaultCenter().post(name);
}
}  // namespace

Application& Application::sharedApplication() {
    static Application shared;
    return shared;
}

void Application::reset() {
    *this = Application();
    // The assignment above has emptied notifications_, so a delivery the old scheduler already
    // queued finds no match and is dropped.
    foundation::LocalNotificationScheduler::resetShared();
}

bool Application::launch(const CVXValue& options) {
    // Cleared first, because setApplicationState makes no move while this is set and a relaunch
    // would not become active.
    terminated_ = false;
    // What an earlier run scheduled starts counting down again.
    p_notifications();
    state_ = ApplicationState::Inactive;
    auto d = delegate_;
    if (d && !d->didFinishLaunchingWithOptions(*this, options)) {
        // A refusal skips the move to active, so neither its delegate call nor its notice goes
        // out.
        return false;
    }
    setApplicationState(ApplicationState::Active);
    return true;
}

// Handles the four moves between neighbouring states; any other pair does nothing. In the "will"
// moves the state changes last, so listeners still read the old one; in the "did" moves it changes
// first. The delegate hears before the observers.
void Application::step(ApplicationState to) {
    // The local copy keeps the delegate alive if it is replaced during its own call.
    auto d = delegate_;
    const ApplicationState from = state_;
    if (from == ApplicationState::Active && to == ApplicationState::Inactive) {
        if (d) {
            d->applicationWillResignActive(*this);
        }
        post(ApplicationWillResignActiveNotification);
        state_ = to;
    } else if (from == ApplicationState::Inactive && to == ApplicationState::Active) {
        state_ = to;
        if (d) {
            d->applicationDidBecomeActive(*this);
        }
        post(ApplicationDidBecomeActiveNotification);
    } else if (from == ApplicationState::Inactive && to == ApplicationState::Background) {
        state_ = to;
        if (d) {
            d->applicationDidEnterBackground(*this);
        }
        post(ApplicationDidEnterBackgroundNotification);
    } else if (from == ApplicationState::Background && to == ApplicationState::Inactive) {
        if (d) {
            d->applicationWillEnterForeground(*this);
        }
        post(ApplicationWillEnterForegroundNotification);
        state_ = to;
    }
}

void Application::setApplicationState(ApplicationState state) {
    // The state is read afresh on each pass, since a delegate may change it or terminate. Active
    // to background takes two passes: active to inactive, then inactive to background.
    while (state_ != state && !terminated_) {
        // Active and background are always one inactive step apart.
        step(state_ == ApplicationState::Inactive ? state : ApplicationState::Inactive);
    }
}

void Application::terminate() {
    if (terminated_) {
        return;
    }
    // An application in the background ends from there, without being brought to the foreground
    // first.
    if (state_ == ApplicationState::Active) {
        step(ApplicationState::Inactive);
    }
    if (auto d = delegate_) {
        d->applicationWillTerminate(*this);
    }
    post(ApplicationWillTerminateNotification);
    // Set last, so isTerminated() is still false during the delegate's call and the notice. From
    // here on state changes are ignored until the next launch.
    terminated_ = true;
}

void Application::setStatusBarStyle(int style, bool) {
    statusBarStyle_ = style;
}

void Application::setStatusBarHidden(bool h, bool) {
    statusBarHidden_ = h;
}

void Application::setStatusBarOrientation(InterfaceOrientation o, bool animated) {
    if (o == orientation_) {
        return;
    }
    const double duration = animated ? 0.3 : 0;
    // A std::function so that it can call itself. Each controller hears before its visible
    // children, and they before the screen it presents.
    std::function<void(ViewController*)> tell = [&](ViewController* c) {
        if (!c) {
            return;
        }
        c->willRotateToInterfaceOrientation(o, duration);
        for (ViewController* child : c->visibleChildren()) {
            tell(child);
        }
        tell(c->presentedViewController());
    };
    for (Window* w : Window::windows()) {
        tell(w->rootViewController().get());
    }
    // Stored after the calls, so a controller can still read the old orientation while being told
    // the new one.
    orientation_ = o;
}

graphics::Rect Application::statusBarFrame() const {
    // The empty rectangle has no height, which is what makes drawStatusBar draw nothing.
    if (statusBarHidden_) {
        return {};
    }
    return {0, 0, Screen::mainScreen().bounds().width(), kStatusBarHeight};
}

int Application::shownStatusBarStyle() const {
    auto list = Window::windows();
    // Walks from the top window down. The first shown window below the bar's level that has a root
    // controller settles the matter, even if it names no style.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Window* w = *it;
        if (w->isHidden() || w->windowLevel() >= Window::kStatusBarLevel ||
            !w->rootViewController()) {
            continue;
        }
        // The screen on top: what is presented over the root, then the
        // child each container names.
        ViewController* c = w->rootViewController().get();
        // The limit ends the walk should the controllers lead back to one another. A presented
        // screen outranks the controller's own preference, which outranks its child's.
        for (int depth = 0; c && depth < 64; ++depth) {
            if (ViewController* shown = c->presentedViewController()) {
                c = shown;
            } else if (auto style = c->preferredStatusBarStyle()) {
                return *style;
            } else if (ViewController* child = c->childViewControllerForStatusBarStyle()) {
                c = child;
            } else {
                break;
            }
        }
        break;
    }
    return statusBarStyle_;
}

void Application::drawStatusBar(graphics::Context& context) const {
    graphics::Rect bar = statusBarFrame();
    if (bar.size.height <= 0) {
        return;
    }
    std::time_t t = std::chrono::system_clock::to_time_t(dispatch::clock()->systemNow());
    std::tm tm{};
    localtime_r(&t, &tm);
    // Five characters such as "09:41" and the terminator take 6 of the 8 bytes.
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &tm);
    graphics::TextAttributes a;
    a.font = graphics::Font::boldSystemFontOfSize(12);
    a.alignment = graphics::TextAlignment::Center;
    a.numberOfLines = 1;
    a.color =
        shownStatusBarStyle() == 0 ? graphics::Color::blackColor() : graphics::Color::whiteColor();
    graphics::TextLayout layout(text, a, bar.size.width);
    // Centres the line vertically: in a bar 20 high, text 14 high starts at 10 - 7 = 3.
    layout.draw(context, {bar.origin.x, bar.midY() - layout.size().height / 2});
}

void Application::drawScreen(graphics::Context& context) const {
    bool barDrawn = false;
    for (Window* w : Window::windows()) {
        if (w->isHidden()) {
            continue;
        }
        // Relies on the windows coming lowest level first: the bar goes in just before the first
        // shown window at or above its level, and once only.
        if (!barDrawn && w->windowLevel() >= Window::kStatusBarLevel) {
            drawStatusBar(context);
            barDrawn = true;
        }
        // Holds a shared window through layout and drawing, in case code run there lets go of its
        // last other owner.
        auto keep = w->weak_from_this().lock();
        w->layoutIfNeeded();
        w->renderTree(context);
    }
    if (!barDrawn) {
        drawStatusBar(context);
    }
}

bool Application::canOpenURL(const std::string& url) const {
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    auto colon = url.find(':');
    // The cast matters because isalpha is undefined for negative char values. "tel:1" passes; ":x"
    // and "1a:x" do not.
    if (colon == std::string::npos || colon == 0 || !std::isalpha((unsigned char)url[0])) {
        return false;
    }
    return std::all_of(url.begin(), url.begin() + long(colon), [](char c) {
        return std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.';
    });
}

bool Application::openURL(const std::string& url) {
    if (!canOpenURL(url)) {
        return false;
    }
    opened_.push_back(url);
    return true;
}

std::shared_ptr<foundation::LocalNotificationScheduler> Application::p_notifications() {
    auto scheduler = foundation::LocalNotificationScheduler::shared();
    // Callers may be on any queue, so comparing and replacing notifications_ is locked. The mutex
    // is not a member because it would stop reset() from assigning a new Application.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (scheduler != notifications_) {
        // Only the scheduler this object still uses delivers: one it left
        // behind is an earlier process's.
        std::weak_ptr<foundation::LocalNotificationScheduler> weak = scheduler;
        // The handler holds the scheduler weakly, since a strong pointer would make the scheduler
        // own itself.
        scheduler->setDeliveryHandler([this, weak](const LocalNotification& n) {
            dispatch::mainQueue()->async([this, weak, n] {
                auto current = weak.lock();
                // Checked when the block runs, not when it is queued, so a reset in between still
                // drops the notification.
                if (current && current == notifications_) {
                    receiveLocalNotification(n);
                }
            });
        });
        notifications_ = scheduler;
    }
    return scheduler;
}

uint64_t Application::scheduleLocalNotification(LocalNotification n) {
    return p_notifications()->schedule(std::move(n));
}

void Application::presentLocalNotificationNow(LocalNotification n) {
    n.fireDate = 0;
    p_notifications()->schedule(std::move(n));
}

void Application::cancelLocalNotification(uint64_t identifier) {
    p_notifications()->cancel(identifier);
}

void Application::cancelAllLocalNotifications() {
    p_notifications()->cancelAll();
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() {
    return p_notifications()->scheduled();
}

void Application::receiveLocalNotification(const LocalNotification& n) {
    if (auto d = delegate_) {
        d->didReceiveLocalNotification(*this, n);
    }
}

Application::BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> h) {
    // Numbers start at 1, keeping clear of BackgroundTaskInvalid. A task with an empty handler is
    // still counted.
    BackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = std::move(h);
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id) {
    tasks_.erase(id);
}

void Application::expireBackgroundTasks() {
    // Handlers run from a local map, so they may begin or end tasks without upsetting the loop. A
    // task begun by a handler stays open.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& [id, handler] : tasks) {
        if (handler) {
            handler();
        }
    }
}

double Application::backgroundTimeRemaining() const {
    return state_ == ApplicationState::Active ? std::numeric_limits<double>::max()
                                              : backgroundTime_;
}

bool Application::setKeepAliveTimeout(double seconds, std::function<void()> handler) {
    // Written as a negated comparison so that NaN is refused too; 600 passes and 599 does not. A
    // refusal leaves the earlier handler in place.
    if (!(seconds >= kShortestKeepAlive) || !handler) {
        return false;
    }
    keepAlive_ = std::move(handler);
    return true;
}

bool Application::runKeepAliveHandler() {
    if (!keepAlive_) {
        return false;
    }
    // Runs a copy, so the handler may replace or clear keepAlive_ while running. Otherwise it
    // stays set for the next run.
    auto handler = keepAlive_;
    handler();
    return true;
}

}  // namespace platform::uikit
