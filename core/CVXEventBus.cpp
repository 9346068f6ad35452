#include "core/CVXEventBus.h"

#include <atomic>
#include <utility>
#include <vector>

namespace {
std::atomic<CVXEventToken> gNextToken{1};
}  // namespace

// One publication, shared by every delivery of it.
struct CVXEventBus::Publication {
    std::string event;
    CVXValue argument;
};

std::shared_ptr<CVXEventTokenSetter> CVXEventTokenSetter::setterWithBlock(SetToken block) {
    auto setter = std::make_shared<CVXEventTokenSetter>();
    setter->setToken_ = std::move(block);
    return setter;
}

std::shared_ptr<CVXEventBus> CVXEventBus::sharedInstance() {
    // Never destroyed: handlers may still be running while the process exits.
    static auto* bus = new std::shared_ptr<CVXEventBus>(create());
    return *bus;
}

CVXEventBus::CVXEventBus() : eventBusQueue(CVXCreateTaggedQueue("queue.event.bus", queueTag)) {}

void CVXEventBus::publishEvent(const std::string& event, CVXValue argument) {
    if (event.empty()) {
        return;
    }
    // The subscribers of this moment, read without a hop to the bus queue:
    // that hop would only hand the publication on to the global queue.
    std::shared_ptr<const Targets> targets;
    {
        std::lock_guard lock(targetsMutex_);
        auto it = targets_.find(event);
        if (it != targets_.end()) {
            targets = it->second;
        }
    }
    if (!targets || targets->empty()) {
        return;
    }
    auto publication = std::make_shared<const Publication>(Publication{event, std::move(argument)});
    for (const auto& target : *targets) {
        target.queue->async([handler = target.handler, publication] {
            (*handler)(publication->event, publication->argument);
        });
    }
}

std::shared_ptr<const CVXEventBus::Targets> CVXEventBus::p_republish(const std::string& event) {
    auto targets = std::make_shared<Targets>();
    auto it = subscribers.find(event);
    if (it != subscribers.end()) {
        for (const auto& [token, entry] : it->second) {
            targets->push_back({entry.handler, queues_.at(token)});
        }
    }
    std::lock_guard lock(targetsMutex_);
    auto& slot = targets_[event];
    return std::exchange(slot, std::move(targets));
}

std::shared_ptr<CVXEventTokenSetter> CVXEventBus::p_subscribe(
    const std::string& event, const void* identity, std::shared_ptr<const CVXEventBlock> handler,
    std::shared_ptr<CVXEventSubscriber> subscriber) {
    CVXEventToken token = 0;
    // A replaced handler and the old targets are dropped after the bus queue
    // is left, so their destructors may call the bus again.
    Entry replaced;
    std::shared_ptr<const Targets> oldTargets;
    dispatchSyncOnQueue(eventBusQueue, queueTag, [&] {
        auto known = identityTokens_.find(identity);
        if (known != identityTokens_.end()) {
            token = known->second;
        } else {
            token = gNextToken.fetch_add(1);
            identityTokens_.emplace(identity, token);
            queues_.emplace(token,
                            platform::dispatch::Queue::createSerial("queue.eventbus.subscriber"));
        }
        auto& map = subscribers[event];
        replaced =
            std::exchange(map[token], Entry{std::move(handler), identity, std::move(subscriber)});
        oldTargets = p_republish(event);
    });
    return CVXEventTokenSetter::setterWithBlock([token](CVXEventToken* field) {
        if (field) {
            *field = token;
        }
    });
}

std::shared_ptr<CVXEventTokenSetter> CVXEventBus::subscribeEvent(
    const std::string& event, std::shared_ptr<CVXEventSubscriber> subscriber) {
    if (event.empty() || !subscriber) {
        return nullptr;
    }
    // The handler holds the object too, so that a delivery still under way
    // when the object is unsubscribed and let go finds it alive.
    auto handler = std::make_shared<const CVXEventBlock>(
        [subscriber](const std::string& name, const CVXValue& arg) {
            subscriber->receivedEvent(name, arg);
        });
    const CVXEventSubscriber* raw = subscriber.get();
    return p_subscribe(event, raw, std::move(handler), std::move(subscriber));
}

std::shared_ptr<CVXEventTokenSetter> CVXEventBus::subscribeEvent(const std::string& event,
                                                                 CVXEventBlock block) {
    if (event.empty() || !block) {
        return nullptr;
    }
    return subscribeEvent(event, std::make_shared<const CVXEventBlock>(std::move(block)));
}

std::shared_ptr<CVXEventTokenSetter> CVXEventBus::subscribeEvent(
    const std::string& event, std::shared_ptr<const CVXEventBlock> block) {
    if (event.empty() || !block || !*block) {
        return nullptr;
    }
    const void* identity = block.get();
    return p_subscribe(event, identity, std::move(block), nullptr);
}

void CVXEventBus::p_removeWhere(const std::function<bool(CVXEventToken, const Entry&)>& match) {
    // Released handlers and subscribers are destroyed after the bus queue is
    // left, so their destructors may call the bus again.
    std::vector<Entry> released;
    std::vector<std::shared_ptr<const Targets>> oldTargets;
    dispatchSyncOnQueue(eventBusQueue, queueTag, [&] {
        for (auto& [name, map] : subscribers) {
            bool changed = false;
            for (auto it = map.begin(); it != map.end();) {
                if (match(it->first, it->second)) {
                    released.push_back(std::move(it->second));
                    it = map.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
            if (changed) {
                oldTargets.push_back(p_republish(name));
            }
        }
        // An identity keeps its token while it is subscribed to any event.
        for (const auto& entry : released) {
            bool stillSubscribed = false;
            for (const auto& [name, map] : subscribers) {
                for (const auto& [token, e] : map) {
                    stillSubscribed = stillSubscribed || e.identity == entry.identity;
                }
            }
            if (!stillSubscribed) {
                auto known = identityTokens_.find(entry.identity);
                if (known != identityTokens_.end()) {
                    queues_.erase(known->second);
                    identityTokens_.erase(known);
                }
            }
        }
    });
}

void CVXEventBus::unsubscribe(const CVXEventSubscriber* subscriber) {
    if (!subscriber) {
        return;
    }
    p_removeWhere([subscriber](CVXEventToken, const Entry& e) {
        return e.subscriber && e.identity == subscriber;
    });
}

void CVXEventBus::unsubscribeForBlock(const std::shared_ptr<const CVXEventBlock>& block) {
    if (!block) {
        return;
    }
    p_removeWhere(
        [&block](CVXEventToken, const Entry& e) { return !e.subscriber && e.handler == block; });
}

void CVXEventBus::unsubscribeForToken(CVXEventToken token) {
    if (token == 0) {
        return;
    }
    p_removeWhere([token](CVXEventToken t, const Entry&) { return t == token; });
}
