#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CVXDispatch.h"
#include "value/CVXValue.h"

using CVXEventToken = int64_t;
using CVXEventBlock = std::function<void(const std::string& event, const CVXValue& argument)>;

// An object that hears events; the bus holds it until it is unsubscribed.
class CVXEventSubscriber {
public:
    virtual ~CVXEventSubscriber() = default;
    virtual void receivedEvent(const std::string& event, const CVXValue& argument) = 0;
};

// What a subscription returns: hand `setToken()` the address of the token
// field that a later unsubscribeForToken() will use.
class CVXEventTokenSetter {
public:
    using SetToken = std::function<void(CVXEventToken*)>;
    static std::shared_ptr<CVXEventTokenSetter> setterWithBlock(SetToken block);
    const SetToken& setToken() const { return setToken_; }

private:
    SetToken setToken_;
};

// The process-wide publish-and-subscribe bus. Handlers run on the global
// queue, never on the publisher's thread or the main queue: different
// subscribers may run concurrently, and one subscriber's deliveries run one
// at a time in the order of publication. A publication costs one pool block
// for all the subscribers that are idle (a second one joins in when more
// than one is left, so a handler that waits holds up no other); a subscriber
// still busy with an earlier delivery gets it queued behind that one, run by
// the same thread when it is done.
// A pending delivery keeps its subscriber alive until it has run; once an
// unsubscribe has returned, no delivery of the removed subscription starts
// (one already under way on another thread runs to its end).
// Tokens are never reused within a process.
class CVXEventBus : public std::enable_shared_from_this<CVXEventBus> {
public:
    static std::shared_ptr<CVXEventBus> sharedInstance();
    static std::shared_ptr<CVXEventBus> create() {
        return std::shared_ptr<CVXEventBus>(new CVXEventBus());
    }

    // Asynchronous; an empty name publishes nothing.
    void publishEvent(const std::string& event, CVXValue argument = {});

    // The same subscriber (object, or shared handler) subscribing twice to one
    // event replaces its handler; it keeps one token across events.
    std::shared_ptr<CVXEventTokenSetter> subscribeEvent(
        const std::string& event, std::shared_ptr<CVXEventSubscriber> subscriber);
    std::shared_ptr<CVXEventTokenSetter> subscribeEvent(const std::string& event,
                                                        CVXEventBlock block);
    std::shared_ptr<CVXEventTokenSetter> subscribeEvent(const std::string& event,
                                                        std::shared_ptr<const CVXEventBlock> block);

    // Each removes the matching subscriptions from every event.
    void unsubscribe(const CVXEventSubscriber* subscriber);
    void unsubscribeForBlock(const std::shared_ptr<const CVXEventBlock>& block);
    void unsubscribeForToken(CVXEventToken token);

private:
    CVXEventBus();
    struct Publication;
    struct Lane;
    struct Batch;
    struct Entry {
        std::shared_ptr<const CVXEventBlock> handler;
        const void* identity;
        std::shared_ptr<CVXEventSubscriber> subscriber;  // keeps an object subscriber alive
        // Cleared when the subscription is removed: its deliveries not yet
        // started are dropped.
        std::shared_ptr<std::atomic<bool>> live;
    };
    // What a publication of one event reaches, read by publishers without
    // the bus queue; replaced whole on every change of that event's map.
    struct Target {
        std::shared_ptr<const CVXEventBlock> handler;
        std::shared_ptr<Lane> lane;
        std::shared_ptr<const std::atomic<bool>> live;
    };
    using Targets = std::vector<Target>;
    std::shared_ptr<CVXEventTokenSetter> p_subscribe(
        const std::string& event, const void* identity,
        std::shared_ptr<const CVXEventBlock> handler,
        std::shared_ptr<CVXEventSubscriber> subscriber);
    void p_removeWhere(const std::function<bool(CVXEventToken, const Entry&)>& match);
    // On the bus queue: a new list of targets for the event. Answers the old
    // one, for the caller to drop once it has left the bus queue.
    std::shared_ptr<const Targets> p_republish(const std::string& event);

    const void* queueTag = &queueTag;
    CVXQueue eventBusQueue;
    std::map<std::string, std::map<CVXEventToken, Entry>, std::less<>> subscribers;
    std::map<const void*, CVXEventToken> identityTokens_;
    // One lane per token: a subscriber's deliveries across all its events,
    // in order.
    std::map<CVXEventToken, std::shared_ptr<Lane>> lanes_;

    std::mutex targetsMutex_;
    std::map<std::string, std::shared_ptr<const Targets>, std::less<>> targets_;
};
