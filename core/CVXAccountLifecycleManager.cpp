/*
 * Turns the bus's login and logout events into runs of the registered handlers. A started manager
 * subscribes to both events; each one reaches p_run, which copies the handler map and queues one
 * task per handler. Every task ends in p_taskFinished, which counts down a total shared by all
 * runs and publishes the waiting end events when it reaches 0. The mutex guards the maps, the
 * count and the list of end events.
 */
#include "core/CVXAccountLifecycleManager.h"

#include "core/CVXEvents.h"

std::shared_ptr<CVXAccountLifecycleManager> CVXAccountLifecycleManager::create(
    std::shared_ptr<CVXEventBus> bus) {
    return std::shared_ptr<CVXAccountLifecycleManager>(
        new CVXAccountLifecycleManager(std::move(bus)));
}

// queueTag is declared before initializerQueue, so it already holds its own address, unique to
// this instance, when the queue is created with it.
CVXAccountLifecycleManager::CVXAccountLifecycleManager(std::shared_ptr<CVXEventBus> bus)
    : bus_(std::move(bus)), initializerQueue(CVXCreateTaggedQueue("queue.initizalier", queueTag)) {}

CVXAccountLifecycleManager::~CVXAccountLifecycleManager() {
    stopLifecycleManager();
}

void CVXAccountLifecycleManager::registerInitializationHandler(Handler handler,
                                                               const std::string& name) {
    std::lock_guard lock(mutex_);
    accountInitialHandlers[name] = std::move(handler);
}

void CVXAccountLifecycleManager::registerFinalizationHandler(Handler handler,
                                                             const std::string& name) {
    std::lock_guard lock(mutex_);
    accountFinalialHandlers[name] = std::move(handler);
}

void CVXAccountLifecycleManager::startLifecycleManager() {
    // The subscriptions hold the manager weakly, so the bus does not keep it alive; an event
    // arriving after its destruction does nothing.
    std::weak_ptr<CVXAccountLifecycleManager> weakSelf = weak_from_this();
    auto subscribe = [&](const char* event, bool initialization) {
        CVXEventToken token = 0;
        if (auto setter = bus_->subscribeEvent(
                event, [weakSelf, initialization](const std::string&, const CVXValue& arg) {
                    if (auto self = weakSelf.lock()) {
                        self->p_run(initialization, arg);
                    }
                })) {
            setter->setToken()(&token);
        }
        return token;
    };
    // Dropping the old subscriptions first keeps a second start from running every handler twice
    // per event.
    stopLifecycleManager();
    eventToken1 = subscribe(CVXEvent::UserAuthorized, true);
    eventToken2 = subscribe(CVXEvent::UserUnauthorized, false);
}

void CVXAccountLifecycleManager::stopLifecycleManager() {
    bus_->unsubscribeForToken(eventToken1);
    bus_->unsubscribeForToken(eventToken2);
    eventToken1 = eventToken2 = 0;
}

bool CVXAccountLifecycleManager::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return groupPending_ == 0; });
}

void CVXAccountLifecycleManager::p_run(bool initialization, const CVXValue& argument) {
    auto identity = argument["identifier"].object<CVXAuthorizationIdentifier>();
    // Handlers run from this copy, without the lock, so they may register others; those take part
    // from the next run on.
    std::map<std::string, Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        handlers = initialization ? accountInitialHandlers : accountFinalialHandlers;
    }
    const char* begin = initialization ? CVXEvent::InitializeBegin : CVXEvent::FinalizeBegin;
    const char* step = initialization ? CVXEvent::InitializeStep : CVXEvent::FinalizeStep;
    const char* end = initialization ? CVXEvent::InitializeEnd : CVXEvent::FinalizeEnd;
    const int64_t count = static_cast<int64_t>(handlers.size());
    auto counter = std::make_shared<int64_t>(0);
    auto self = shared_from_this();

    bus_->publishEvent(begin);
    {
        std::lock_guard lock(mutex_);
        // The count rises before any task is queued, or a quick first task could bring it to 0 and
        // announce the end early. An empty run counts as 1, for the placeholder task below. If a
        // logout with 3 handlers begins while 1 login task is left, the count is 4 and both end
        // events wait for it to reach 0.
        groupPending_ += handlers.empty() ? 1 : handlers.size();
        groupNotifies_.push_back(end);
    }
    for (auto& entry : handlers) {
        initializerQueue->async(
            [self, step, name = entry.first, handler = entry.second, identity, counter, count] {
                self->bus_->publishEvent(
                    step, CVXValue::map({{"step", *counter}, {"count", count}, {"name", name}}));
                if (handler) {
                    handler(identity);
                }
                // Raised after the handler, so the step events of 3 handlers carry 0, 1 and 2 with
                // a count of 3.
                ++*counter;
                self->p_taskFinished();
            });
    }
    if (handlers.empty()) {
        initializerQueue->async([self] { self->p_taskFinished(); });
    }
}

void CVXAccountLifecycleManager::p_taskFinished() {
    std::vector<std::string> ends;
    {
        std::lock_guard lock(mutex_);
        if (groupPending_ > 0) {
            --groupPending_;
        }
        if (groupPending_ == 0) {
            // The names are taken under the lock but published after it, so subscribers may call
            // back into the manager. A waiter in waitUntilIdle can wake before the end events are
            // out.
            ends.swap(groupNotifies_);
            idle_.notify_all();
        }
    }
    for (const auto& end : ends) {
        bus_->publishEvent(end);
    }
}
