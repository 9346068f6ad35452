#include "core/CVXEventBus.h"

#include <atomic>
#include <vector>

namespace {
std::atomic<CVXEventToken> gNextToken{1};
}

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
    dispatchAsyncOnQueue(eventBusQueue, queueTag,
                         [this, self = shared_from_this(), event, argument = std::move(argument)] {
                             auto it = subscribers.find(event);
                             if (it == subscribers.end()) {
                                 return;
                             }
                             auto global = platform::dispatch::globalQueue();
                             for (const auto& [token, entry] : it->second) {
                                 global->async([handler = entry.handler, event, argument] {
                                     (*handler)(event, argument);
                                 });
                             }
                         });
}

std::shared_ptr<CVXEventTokenSetter> CVXEventBus::p_subscribe(
    const std::string& event, const void* identity, std::shared_ptr<const CVXEventBlock> handler,
    std::shared_ptr<CVXEventSubscriber> subscriber) {
    CVXEventToken token = 0;
    dispatchSyncOnQueue(eventBusQueue, queueTag, [&] {
        auto known = identityTokens_.find(identity);
        if (known != identityTokens_.end()) {
            token = known->second;
        } else {
            token = gNextToken.fetch_add(1);
            identityTokens_.emplace(identity, token);
        }
        auto& map = subscribers[event];
        map[token] = Entry{std::move(handler), identity, std::move(subscriber)};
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
    CVXEventSubscriber* raw = subscriber.get();
    auto handler = std::make_shared<const CVXEventBlock>(
        [raw](const std::string& name, const CVXValue& arg) { raw->receivedEvent(name, arg); });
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
    dispatchSyncOnQueue(eventBusQueue, queueTag, [&] {
        for (auto& [name, map] : subscribers) {
            for (auto it = map.begin(); it != map.end();) {
                if (match(it->first, it->second)) {
                    released.push_back(std::move(it->second));
                    it = map.erase(it);
                } else {
                    ++it;
                }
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
                identityTokens_.erase(entry.identity);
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
