// What screens do with the event bus: subscriptions kept as tokens and given
// up together, at the latest when their holder goes; and work handed to the
// main queue for an object that may be gone by then (then it does nothing).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/CVXEventBus.h"
#include "platform/dispatch/Queue.h"

class CVXEventSubscriptions {
public:
    CVXEventSubscriptions() = default;
    ~CVXEventSubscriptions() { cancel(); }
    CVXEventSubscriptions(const CVXEventSubscriptions&) = delete;
    CVXEventSubscriptions& operator=(const CVXEventSubscriptions&) = delete;

    // On the process's bus.
    void subscribe(const char* event, CVXEventBlock block) {
        if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(event, std::move(block))) {
            CVXEventToken token = 0;
            setter->setToken()(&token);
            tokens_.push_back(token);
        }
    }
    void cancel() {
        auto bus = CVXEventBus::sharedInstance();
        for (auto token : tokens_) {
            bus->unsubscribeForToken(token);
        }
        tokens_.clear();
    }

private:
    std::vector<CVXEventToken> tokens_;
};

// Runs `work` on the main queue with the object, when it still exists then.
template <class T>
void CVXOnMainWhileAlive(const std::weak_ptr<T>& weak, std::function<void(T&)> work) {
    platform::dispatch::mainQueue()->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(*self);
        }
    });
}
