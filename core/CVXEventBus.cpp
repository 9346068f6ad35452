#include "core/CVXEventBus.h"

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log/Log.h"

namespace {
std::atomic<CVXEventToken> gNextToken{1};
}  // namespace

// One publication, shared by every delivery of it.
struct CVXEventBus::Publication {
    std::string event;
    CVXValue argument;
};

namespace {

// A handler that throws loses its own delivery, nobody else's. A delivery
// of a subscription removed meanwhile is dropped: its handler may capture an
// object its owner let go of right after unsubscribing.
void deliver(const CVXEventBlock& handler, const std::atomic<bool>& live, const std::string& event,
             const CVXValue& argument) {
    if (!live.load()) {
        return;
    }
    try {
        handler(event, argument);
    } catch (const std::exception& e) {
        platform::log::error(platform::log::Core,
                             "handler of event " + event + " threw: " + e.what());
    } catch (...) {
        platform::log::error(platform::log::Core,
                             "handler of event " + event + " threw an unknown exception");
    }
}

}  // namespace

// One subscriber's deliveries: while one runs, later ones wait here and the
// thread that ran it runs them next.
struct CVXEventBus::Lane {
    struct Delivery {
        std::shared_ptr<const CVXEventBlock> handler;
        std::shared_ptr<const std::atomic<bool>> live;
        std::shared_ptr<const Publication> publication;
    };
    std::mutex mutex;
    bool busy = false;
    std::deque<Delivery> waiting;

    // Claims the lane for a delivery, or queues the delivery behind the one
    // under way; answers whether the caller now runs it.
    bool claimOrQueue(const Target& target, const std::shared_ptr<const Publication>& publication) {
        std::lock_guard lock(mutex);
        if (!busy) {
            busy = true;
            return true;
        }
        waiting.push_back({target.handler, target.live, publication});
        return false;
    }

    // Runs a claimed delivery and those that queued up behind it. After a
    // long run of them the rest goes to a pool block of its own, so that one
    // busy subscriber cannot hold a thread forever.
    static void run(const Target& target, const Publication& publication) {
        deliver(*target.handler, *target.live, publication.event, publication.argument);
        target.lane->drain(target.lane);
    }

    void drain(const std::shared_ptr<Lane>& self) {
        for (int n = 0;; ++n) {
            Delivery next;
            {
                std::lock_guard lock(mutex);
                if (waiting.empty()) {
                    busy = false;
                    return;
                }
                if (n == 256) {
                    break;
                }
                next = std::move(waiting.front());
                waiting.pop_front();
            }
            deliver(*next.handler, *next.live, next.publication->event, next.publication->argument);
        }
        platform::dispatch::globalQueue()->async([self] { self->drain(self); });
    }
};

// The subscribers a publication found idle. One pool block takes them one
// after another: quick handlers, the usual kind, cost one hand-off for all
// of them. A handler that waits must not hold up the others: a watcher
// looks at the batches with subscribers left every millisecond, and one that
// took none since its last look gets one more block to share the rest.
struct CVXEventBus::Batch {
    using Item = Target;
    // Most publications find a few idle subscribers: theirs live in the
    // batch's own allocation, only those beyond in a list of their own.
    // Filled before the batch is shared, only read after.
    class Items {
    public:
        void reserve(size_t n) {
            if (n > inlined_.size()) {
                more_.reserve(n - inlined_.size());
            }
        }
        void push_back(Item item) {
            if (count_ < inlined_.size()) {
                inlined_[count_] = std::move(item);
            } else {
                more_.push_back(std::move(item));
            }
            ++count_;
        }
        size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const Item& operator[](size_t i) const {
            return i < inlined_.size() ? inlined_[i] : more_[i - inlined_.size()];
        }

    private:
        std::array<Item, 4> inlined_;
        std::vector<Item> more_;
        size_t count_ = 0;
    };
    Publication publication;
    Items items;
    std::atomic<size_t> next{0};
    size_t lastSeen = SIZE_MAX;  // the watcher's, under its lock

    static void run(const std::shared_ptr<Batch>& batch) {
        for (;;) {
            size_t i = batch->next.fetch_add(1);
            if (i >= batch->items.size()) {
                return;
            }
            Lane::run(batch->items[i], batch->publication);
        }
    }
};

namespace {

// The watcher of batches with subscribers left (see Batch). Its thread
// sleeps while there are none, so an idle bus costs no wake-ups; while
// publications come it looks once a millisecond.
template <class Batch>
class StragglerWatch {
public:
    static StragglerWatch& instance() {
        // Never destroyed: its thread lives to the end of the process.
        static auto* watch = new StragglerWatch();
        return *watch;
    }

    void watch(const std::shared_ptr<Batch>& batch) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            open_.push_back(batch);
            wake = !looking_;
            looking_ = true;
        }
        if (wake) {
            cv_.notify_one();
        }
    }

private:
    StragglerWatch() {
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return looking_; });
            cv_.wait_for(lock, std::chrono::milliseconds(1));
            std::vector<std::shared_ptr<Batch>> stalled;
            for (auto it = open_.begin(); it != open_.end();) {
                auto batch = it->lock();
                size_t taken = batch ? batch->next.load() : 0;
                if (!batch || taken >= batch->items.size()) {
                    it = open_.erase(it);
                    continue;
                }
                if (batch->lastSeen == taken) {
                    stalled.push_back(batch);
                }
                batch->lastSeen = taken;
                ++it;
            }
            looking_ = !open_.empty();
            lock.unlock();
            for (auto& batch : stalled) {
                platform::dispatch::globalQueue()->async([batch] { Batch::run(batch); });
            }
            stalled.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool looking_ = false;
    std::vector<std::weak_ptr<Batch>> open_;
};

}  // namespace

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
    auto batch = std::make_shared<Batch>();
    batch->publication = Publication{event, std::move(argument)};
    batch->items.reserve(targets->size());
    // Deliveries queued behind a busy one hold the publication through the
    // batch it lives in.
    std::shared_ptr<const Publication> publication(batch, &batch->publication);
    for (const auto& target : *targets) {
        if (target.lane->claimOrQueue(target, publication)) {
            batch->items.push_back(target);
        }
    }
    if (batch->items.size() > 1) {
        StragglerWatch<Batch>::instance().watch(batch);
    }
    if (!batch->items.empty()) {
        platform::dispatch::globalQueue()->async([batch] { Batch::run(batch); });
    }
}

std::shared_ptr<const CVXEventBus::Targets> CVXEventBus::p_republish(const std::string& event) {
    auto targets = std::make_shared<Targets>();
    auto it = subscribers.find(event);
    if (it != subscribers.end()) {
        for (const auto& [token, entry] : it->second) {
            targets->push_back({entry.handler, lanes_.at(token), entry.live});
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
            lanes_.emplace(token, std::make_shared<Lane>());
        }
        auto& map = subscribers[event];
        // A replaced handler's pending deliveries still run: the publications
        // before the replacement reach the subscriber through them.
        replaced =
            std::exchange(map[token], Entry{std::move(handler), identity, std::move(subscriber),
                                            std::make_shared<std::atomic<bool>>(true)});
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
                    it->second.live->store(false);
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
                    lanes_.erase(known->second);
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
