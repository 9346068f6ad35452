/*
 * Exercises the event bus from subscription to removal: blocks, shared handlers and subscriber
 * objects are registered, events published, and subscriptions dropped by token, object or handler.
 * Delivery happens on other threads, so the tests wait on atomics, a recorder's count or the
 * settle helper before judging what arrived. Where a delivery has to be caught midway, its handler
 * signals one semaphore to say it has started and blocks on another until the test lets it go.
 * Each test creates its own bus, so subscriptions do not leak from one to the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXSemaphore.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

// Keeps what it receives for later inspection. Deliveries come in on other threads, so both the
// append and the count take the mutex.
class Recorder : public CVXEventSubscriber {
public:
    void receivedEvent(const std::string& event, const CVXValue& argument) override {
        std::lock_guard lock(mutex);
        events.emplace_back(event, argument);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    // Public so that a test can hold it while it walks through events. Such a test must not call
    // count() meanwhile, because this mutex cannot be locked twice by one thread.
    std::mutex mutex;
    std::vector<std::pair<std::string, CVXValue>> events;
};

// The setter returns a function that writes the token through a pointer. Use this only for
// subscriptions that are accepted: a refused one gives a null setter, which would be dereferenced
// here.
CVXEventToken tokenOf(const std::shared_ptr<CVXEventTokenSetter>& setter) {
    CVXEventToken token = 0;
    setter->setToken()(&token);
    return token;
}

// Publishes a marker after `event` and waits until a handler saw it, so that
// every earlier delivery had its chance.
void settle(const std::shared_ptr<CVXEventBus>& bus) {
    std::atomic<bool> seen{false};
    auto token =
        tokenOf(bus->subscribeEvent("test.settle", [&](const auto&, const auto&) { seen = true; }));
    bus->publishEvent("test.settle");
    ASSERT_TRUE(waitUntil([&] { return seen.load(); }));
    bus->unsubscribeForToken(token);
    // Different subscribers run side by side, so the marker may be seen while another handler is
    // still busy. The pause gives such a handler time to finish.
    std::this_thread::sleep_for(20ms);
}

}  // namespace

TEST(CVXEventBus, HandlersRunConcurrentlyOffThePublisherAndOffTheMainQueue) {
    auto bus = CVXEventBus::create();
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> done{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<bool> onMain{false};
    CVXSemaphore release;
    for (int i = 0; i < 2; ++i) {
        bus->subscribeEvent("event.test", [&](const std::string& name, const CVXValue& arg) {
            EXPECT_EQ(name, "event.test");
            EXPECT_EQ(arg["type"].toString(), "added");
            onMain = onMain ||
                     platform::dispatch::Queue::current() == platform::dispatch::mainQueue().get();
            {
                std::lock_guard lock(m);
                threads.insert(std::this_thread::get_id());
            }
            // fetch_add returns the count before the addition, so the first handler gets 1 and the
            // second, if the first is still inside, gets 2.
            int now = inside.fetch_add(1) + 1;
            // A read-then-store maximum loses the 2 when the other handler
            // stores between them, and both would then wait in vain.
            int seen = maxInside.load();
            // A failed exchange reloads seen, so the loop ends once the stored maximum is at least
            // now, whichever handler put it there.
            while (seen < now && !maxInside.compare_exchange_weak(seen, now)) {
            }
            // Both handlers must be inside at once for either to finish.
            waitUntil([&] { return maxInside.load() == 2; }, 5s);
            inside.fetch_sub(1);
            done.fetch_add(1);
        });
    }
    bus->publishEvent("event.test", CVXValue::map({{"type", "added"}}));
    ASSERT_TRUE(waitUntil([&] { return done.load() == 2; }));
    EXPECT_EQ(maxInside.load(), 2);
    EXPECT_FALSE(onMain.load());
    // The publisher's own thread must not be among those recorded, which rules out delivery from
    // within publishEvent.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(CVXEventBus, UnsubscribeByTokenRemovesTheSubscriptionFromEveryEvent) {
    auto bus = CVXEventBus::create();
    auto recorder = std::make_shared<Recorder>();
    auto t1 = tokenOf(bus->subscribeEvent("a", recorder));
    auto t2 = tokenOf(bus->subscribeEvent("b", recorder));
    EXPECT_EQ(t1, t2);  // one object keeps one token
    EXPECT_NE(t1, 0);

    std::atomic<int> blockCalls{0};
    // The block gets a token of its own, so removing the recorder must leave it in place although
    // both listen to "a".
    auto tb = tokenOf(bus->subscribeEvent("a", [&](const auto&, const auto&) { blockCalls++; }));
    EXPECT_NE(tb, t1);

    // One call has to clear both "a" and "b", since the recorder holds the same token for each.
    bus->unsubscribeForToken(t1);
    bus->unsubscribeForToken(987654321);  // never issued: nothing happens
    bus->publishEvent("a");
    bus->publishEvent("b");
    settle(bus);
    EXPECT_EQ(recorder->count(), 0u);
    // Only the publication of "a" reaches the block, hence 1; "b" has no subscriber left.
    EXPECT_EQ(blockCalls.load(), 1);
}

TEST(CVXEventBus, TokensAreNeverReusedSoAStaleUnsubscribeHarmsNobody) {
    auto bus = CVXEventBus::create();
    // Collects each token from the loop below; insert reports false for a value already present,
    // which exposes any reuse.
    std::set<CVXEventToken> issued;
    std::atomic<int> calls{0};
    CVXEventToken stale = tokenOf(bus->subscribeEvent("e", [](const auto&, const auto&) {}));
    bus->unsubscribeForToken(stale);
    for (int i = 0; i < 200; ++i) {
        // Handlers freed and allocated again may land at the same address.
        auto t = tokenOf(bus->subscribeEvent("e", [](const auto&, const auto&) {}));
        EXPECT_TRUE(issued.insert(t).second);
        EXPECT_NE(t, stale);
        bus->unsubscribeForToken(t);
    }
    auto live = tokenOf(bus->subscribeEvent("e", [&](const auto&, const auto&) { calls++; }));
    // If the live subscription had been given the stale value, this call would remove it and the
    // wait below would run out.
    bus->unsubscribeForToken(stale);
    bus->publishEvent("e");
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    bus->unsubscribeForToken(live);
}

TEST(CVXEventBus, SubscribersByObjectAndBySharedHandler) {
    auto bus = CVXEventBus::create();
    auto recorder = std::make_shared<Recorder>();
    bus->subscribeEvent("e", recorder);
    bus->subscribeEvent("e", recorder);  // replaces, not doubles
    std::atomic<int> shared{0};
    // The test keeps this pointer because removal goes by the shared handler itself, not by what
    // the function does.
    auto handler =
        std::make_shared<const CVXEventBlock>([&](const auto&, const auto&) { shared++; });
    bus->subscribeEvent("e", handler);
    bus->publishEvent("e", CVXValue(7));
    // Handlers run side by side: the settling event can overtake them.
    ASSERT_TRUE(waitUntil([&] { return recorder->count() >= 1 && shared.load() >= 1; }));
    settle(bus);
    EXPECT_EQ(recorder->count(), 1u);
    // Reading events without the lock relies on settle: no further publication is pending, and
    // count() has just taken the mutex after the last append.
    EXPECT_EQ(recorder->events[0].second.toInt64(), 7);
    EXPECT_EQ(shared.load(), 1);

    // A copy of the handler is another handler: it removes nothing.
    bus->unsubscribeForBlock(std::make_shared<const CVXEventBlock>(*handler));
    bus->unsubscribe(recorder.get());
    bus->publishEvent("e");
    settle(bus);
    EXPECT_EQ(recorder->count(), 1u);
    // The rise from 1 to 2 shows that the copy removed nothing, while the recorder, removed by its
    // address, stayed at 1.
    EXPECT_EQ(shared.load(), 2);

    bus->unsubscribeForBlock(handler);
    bus->publishEvent("e");
    settle(bus);
    // Still 2 after a third publication, because the original pointer did remove the handler.
    EXPECT_EQ(shared.load(), 2);
}

TEST(CVXEventBus, MissingPartsAndLateSubscribers) {
    auto bus = CVXEventBus::create();
    // An empty event name, an empty block and a null subscriber are each refused with a null
    // setter, so callers have to check before asking for a token.
    EXPECT_EQ(bus->subscribeEvent("", [](const auto&, const auto&) {}), nullptr);
    EXPECT_EQ(bus->subscribeEvent("e", CVXEventBlock()), nullptr);
    EXPECT_EQ(bus->subscribeEvent("e", std::shared_ptr<CVXEventSubscriber>()), nullptr);
    bus->publishEvent("");  // nothing happens
    bus->publishEvent("nobody.listens");

    // A handler added while a publication is being handed out does not get it.
    std::atomic<int> lateCalls{0};
    std::atomic<bool> nullArgument{false};
    CVXSemaphore inFirst;
    CVXSemaphore subscribed;
    bus->subscribeEvent("e", [&](const auto&, const CVXValue& arg) {
        // Publishing without an argument hands the handler a null value.
        nullArgument = arg.isNull();
        // The semaphore doubles as a first-run flag: polling it answers false until the first
        // delivery signals it, and only that delivery stops to wait.
        if (!inFirst.wait(0)) {
            inFirst.signalSuccess();
            (void)subscribed.wait(5);
        }
    });
    bus->publishEvent("e");
    // From here the publication of "e" is under way with its handler held, so the next
    // subscription falls in the middle of it.
    ASSERT_TRUE(inFirst.wait(5));
    bus->subscribeEvent("e", [&](const auto&, const auto&) { lateCalls++; });
    subscribed.signalSuccess();
    settle(bus);
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_TRUE(nullArgument.load());
}

TEST(CVXEventBus, HandlersMaySubscribeAndUnsubscribeFromInside) {
    auto bus = CVXEventBus::create();
    // The counter and the token are shared and captured by value, so a handler that is still
    // running when the test returns does not touch dead locals.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto token = std::make_shared<std::atomic<CVXEventToken>>(0);
    // The bus holds the handler, so a strong pointer captured in it would form a cycle and the bus
    // would never be freed.
    std::weak_ptr<CVXEventBus> weakBus = bus;
    bus->subscribeEvent("e", [weakBus, calls, token](const auto&, const auto&) {
        if (auto bus = weakBus.lock()) {
            // Both calls go back into the bus from inside a delivery. A bus that held a plain lock
            // while running handlers would hang here.
            bus->unsubscribeForToken(token->load());
            bus->subscribeEvent("other", [](const auto&, const auto&) {});
        }
        calls->fetch_add(1);
    });
    CVXEventToken t = 0;
    bus->subscribeEvent("e", [](const auto&, const auto&) {})->setToken()(&t);
    // Stored after the second subscription and before the publication, so the handler finds a real
    // token instead of 0.
    token->store(t);
    bus->publishEvent("e");
    ASSERT_TRUE(waitUntil([&] { return calls->load() == 1; }));
}

TEST(CVXEventBus, OneSubscriberHearsEventsOneAtATimeInTheOrderPublished) {
    auto bus = CVXEventBus::create();
    constexpr int kEvents = 300;
    std::mutex m;
    std::vector<int64_t> heard;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    auto recorder = std::make_shared<Recorder>();
    bus->subscribeEvent("a", [&](const auto&, const CVXValue& arg) {
        // Stays at 1 as long as one delivery to this subscriber ends before the next begins.
        int now = inside.fetch_add(1) + 1;
        maxInside = std::max(maxInside.load(), now);
        // Applies to 0, 50, 100 and so on up to 250, so six of the 300 deliveries are slowed.
        if (arg.toInt64() % 50 == 0) {
            std::this_thread::sleep_for(2ms);  // room for a later one to overtake
        }
        {
            std::lock_guard lock(m);
            heard.push_back(arg.toInt64());
        }
        inside.fetch_sub(1);
    });
    // Another subscriber of the same events runs beside it.
    bus->subscribeEvent("a", recorder);
    for (int i = 0; i < kEvents; ++i) {
        bus->publishEvent("a", CVXValue(int64_t{i}));
    }
    // The recorder's mutex is taken here while m is held. That cannot deadlock, because the
    // recorder does not touch m.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return heard.size() == kEvents && recorder->count() == kEvents;
    }));
    EXPECT_EQ(maxInside.load(), 1);
    for (int i = 0; i < kEvents; ++i) {
        // Value i was published as number i, so a single overtaking shows up as a mismatch at that
        // index.
        ASSERT_EQ(heard[i], i);
    }
}

// Enough subscribers that a publication's deliveries do not all fit in its
// batch's own room: each still hears every publication once, in order.
TEST(CVXEventBus, ManySubscribersEachHearEveryPublicationOnceInOrder) {
    auto bus = CVXEventBus::create();
    constexpr int kSubscribers = 11;
    constexpr int kEvents = 40;
    std::vector<std::shared_ptr<Recorder>> recorders;
    for (int i = 0; i < kSubscribers; ++i) {
        recorders.push_back(std::make_shared<Recorder>());
        bus->subscribeEvent("many", recorders.back());
    }
    for (int i = 0; i < kEvents; ++i) {
        bus->publishEvent("many", CVXValue(int64_t{i}));
    }
    ASSERT_TRUE(waitUntil([&] {
        for (auto& r : recorders) {
            if (r->count() < kEvents) {
                return false;
            }
        }
        return true;
    }));
    // The wait above ends as soon as every recorder has 40 or more. Settling gives a doubled
    // delivery time to arrive, so that the exact size check can catch it.
    settle(bus);
    for (auto& r : recorders) {
        std::lock_guard lock(r->mutex);
        ASSERT_EQ(r->events.size(), size_t{kEvents});
        for (int i = 0; i < kEvents; ++i) {
            EXPECT_EQ(r->events[i].second.toInt64(), i);
        }
    }
}

TEST(CVXEventBus, ADeliveryUnderWayKeepsItsSubscriberAlive) {
    // Points at a semaphore and a flag that live in the test, so the test has to see finished
    // before it may return.
    struct Slow : CVXEventSubscriber {
        CVXSemaphore entered;
        CVXSemaphore* release = nullptr;
        std::atomic<bool>* finished = nullptr;
        std::string seen;
        void receivedEvent(const std::string& event, const CVXValue&) override {
            entered.signalSuccess();
            (void)release->wait(5);
            seen = event;  // its own state, after it was let go by everyone else
            *finished = true;
        }
    };
    auto bus = CVXEventBus::create();
    CVXSemaphore release;
    std::atomic<bool> finished{false};
    auto slow = std::make_shared<Slow>();
    slow->release = &release;
    slow->finished = &finished;
    std::weak_ptr<Slow> weak = slow;
    bus->subscribeEvent("e", slow);
    bus->publishEvent("e");
    ASSERT_TRUE(slow->entered.wait(5));
    // The bus lets go first and the test next, which leaves the delivery under way as the only
    // thing that can keep the object alive.
    bus->unsubscribe(slow.get());
    slow.reset();
    EXPECT_FALSE(weak.expired());
    release.signalSuccess();
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    // The flag is set inside the handler, before the delivery drops its reference, so expiry needs
    // a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

// A handler may capture what its owner frees right after unsubscribing:
// deliveries waiting behind one under way are dropped by the unsubscribe.
TEST(CVXEventBus, NoDeliveryStartsAfterUnsubscribeReturns) {
    auto bus = CVXEventBus::create();
    CVXSemaphore entered;
    CVXSemaphore release;
    std::atomic<int> runs{0};
    auto token = tokenOf(bus->subscribeEvent("e", [&](const auto&, const auto&) {
        // Only the first run sees 0 and stops; any later run would just raise the count.
        if (runs.fetch_add(1) == 0) {
            entered.signalSuccess();
            (void)release.wait(5);
        }
    }));
    bus->publishEvent("e");
    ASSERT_TRUE(entered.wait(5));
    // One subscriber gets its events one at a time, so none of these three can start while the
    // first is held.
    for (int i = 0; i < 3; ++i) {
        bus->publishEvent("e");  // queued behind the one under way
    }
    bus->unsubscribeForToken(token);
    release.signalSuccess();
    settle(bus);
    // Only the held delivery ran. Had the three queued ones survived the unsubscribe, this would
    // be 4.
    EXPECT_EQ(runs.load(), 1);
}

TEST(CVXEventBus, AHandlerThatThrowsLosesOnlyItsOwnDelivery) {
    auto bus = CVXEventBus::create();
    std::atomic<int> heard{0};
    bus->subscribeEvent("e", [&](const auto&, const CVXValue& arg) {
        if (arg.toInt64() == 0) {
            throw std::runtime_error("the first one fails");
        }
        heard++;
    });
    for (int i = 0; i < 3; ++i) {
        bus->publishEvent("e", CVXValue(int64_t{i}));
    }
    // Event 0 throws before the increment, so 1 and 2 bring the count to 2.
    EXPECT_TRUE(waitUntil([&] { return heard.load() == 2; }));
    // A further publication shows that the subscription itself outlived the exception, not just
    // the deliveries already queued.
    bus->publishEvent("e", CVXValue(int64_t{3}));
    EXPECT_TRUE(waitUntil([&] { return heard.load() == 3; }));
}
