// Keeping the application alive in the background: the background tasks,
// the 60 s tick with its silent sound, and the platform's keep-alive handler.
#include "ui/shell/CVXAppDelegate.h"

#include "core/CVXSynchronizableObject.h"
#include "core/CorvexManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/publics/CVXPublicManager.h"
#include "ui/shell/CVXBackgroudHeartBeat.h"

using namespace platform::uikit;

void CVXAppDelegate::applicationDidEnterBackground(Application&) {
    p_beginBackgroundTask();
}

void CVXAppDelegate::applicationWillEnterForeground(Application&) {
    cancelAllConversationNotifications();
    // Every task begun for the background ends once the application is back.
    p_endBackgroundTasks();
}

void CVXAppDelegate::p_beginBackgroundTask() {
    auto& app = Application::sharedApplication();
    auto id = app.beginBackgroundTaskWithExpirationHandler(nullptr);
    // An invalid id means that no task was begun. It is not stored, so p_endBackgroundTasks ends
    // only tasks that exist.
    if (id != Application::BackgroundTaskInvalid) {
        backgroundTasks_.push_back(id);
    }
}

void CVXAppDelegate::p_endBackgroundTasks() {
    auto& app = Application::sharedApplication();
    // The member is emptied before the loop starts, so each id is ended once even if the method is
    // called again.
    for (auto id : std::exchange(backgroundTasks_, {})) {
        app.endBackgroundTask(id);
    }
}

void CVXAppDelegate::tik() {
    auto& app = Application::sharedApplication();
    // With 61 seconds or more left, a tick 60 seconds later still comes in time: 61 now leaves 1
    // then. At 60.5 the next tick would be too late, so the time is renewed at once.
    if (app.backgroundTimeRemaining() >= 61.0) {
        return;
    }
    if (!heartBeat_) {
        heartBeat_ = std::make_shared<CVXBackgroudHeartBeat>();
    }
    // Stopped before it is started, so that a loop from an earlier tick does not run beside the
    // new one. The heartbeat object itself is made once and reused.
    heartBeat_->stopHeartBeatLoop();
    heartBeat_->startBackgroundHeartBeat();
    p_beginBackgroundTask();
}

void CVXAppDelegate::p_installKeepAliveTasksForApplication(Application& app) {
    std::weak_ptr<CVXAppDelegate> weak = weak_from_this();
    app.setKeepAliveTimeout(600, [weak] {
        if (auto self = weak.lock()) {
            self->p_keepAlive(Application::sharedApplication().applicationState());
        }
    });
}

// Friends come first, then public accounts. Empty entries, entries without info and missing
// managers are passed over, and no container gives an empty list.
std::vector<std::shared_ptr<CVXSynchronizableObject>> CVXAppDelegate::p_profilesToRefresh(
    const std::shared_ptr<CorvexManager>& container) {
    std::vector<std::shared_ptr<CVXSynchronizableObject>> profiles;
    if (!container) {
        return profiles;
    }
    if (auto friends = container->friendManager()) {
        for (const auto& f : friends->friends()) {
            if (auto info = f ? f->info() : nullptr) {
                profiles.push_back(info);
            }
        }
    }
    if (auto publics = container->publicManager()) {
        for (const auto& account : publics->publics()) {
            if (auto info = account ? account->info() : nullptr) {
                profiles.push_back(info);
            }
        }
    }
    return profiles;
}

void CVXAppDelegate::p_keepAlive(ApplicationState state) {
    if (state == ApplicationState::Inactive) {
        return;
    }
    // A keepAliveObjects_ function, if set, replaces the default list entirely; it does not add to
    // it.
    auto objects = keepAliveObjects_ ? keepAliveObjects_() : p_profilesToRefresh(container_);
    for (const auto& object : objects) {
        if (!object) {
            continue;
        }
        // In the background the objects synchronize at once; in the active state they get the
        // ordinary request.
        if (state == ApplicationState::Background) {
            object->immediateSynchronize();
        } else {
            object->synchronize();
        }
    }
}
