// The account lifecycle on a bus of its own. The bus runs its subscribers
// concurrently (two events may reach one subscriber in either order), so the
// order of a run is checked by what each side had seen when it ran: a handler
// waits for its own step event, and the end event counts the handlers that
// had returned.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXEvents.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

// One direction of the lifecycle, login or logout, as the names of its events. The tests loop over
// both values, so one body checks both directions; initialization only selects the registration
// call.
struct Kind {
    const char* trigger;
    const char* begin;
    const char* step;
    const char* end;
    bool initialization;
};
// Both constants have static storage: handler() keeps a reference to the Kind it is given, and a
// handler may run long after that call returned.
const Kind kInitialization{CVXEvent::UserAuthorized, CVXEvent::InitializeBegin,
                           CVXEvent::InitializeStep, CVXEvent::InitializeEnd, true};
const Kind kFinalization{CVXEvent::UserUnauthorized, CVXEvent::FinalizeBegin,
                         CVXEvent::FinalizeStep, CVXEvent::FinalizeEnd, false};

// Gives each test a new bus, manager and log, so no handlers or events carry over from one test to
// the next.
class LifecycleTest : public ::testing::Test {
protected:
    struct Heard {
        std::string event;
        CVXValue argument;
        int handlersReturned;  // when the event reached us
    };
    // Shared between the fixture and the bus subscribers. The mutex guards heard, and also the
    // fixture's ran; returned is atomic because handlers raise it without the lock.
    struct Log {
        std::mutex mutex;
        std::vector<Heard> heard;
        std::atomic<int> returned{0};
    };

    // Subscribes the recorder to all six events before the manager starts, so that no event of a
    // run can be published before the log listens.
    void SetUp() override {
        for (const Kind* kind : {&kInitialization, &kFinalization}) {
            for (const char* event : {kind->begin, kind->step, kind->end}) {
                // The log outlives the test: a late delivery finds it.
                bus->subscribeEvent(event,
                                    [log = log](const std::string& name, const CVXValue& arg) {
                                        std::lock_guard lock(log->mutex);
                                        // The count is copied at delivery. Read later by the test,
                                        // it would say nothing about how many handlers had
                                        // returned when the event came.
                                        log->heard.push_back({name, arg, log->returned.load()});
                                    });
            }
        }
        lifecycle->startLifecycleManager();
        identity->loginname = "10000001";
    }

    // Returns copies in order of arrival, which need not be the order of publication. It takes the
    // mutex itself, and that mutex is not recursive, so neither this nor heardStep() may be called
    // with it held.
    std::vector<Heard> of(const std::string& event) {
        std::lock_guard lock(mutex);
        std::vector<Heard> found;
        for (const auto& h : heard) {
            if (h.event == event) {
                found.push_back(h);
            }
        }
        return found;
    }
    bool heardStep(const char* event, const std::string& name) {
        for (const auto& h : of(event)) {
            if (h.argument["name"].toString() == name) {
                return true;
            }
        }
        return false;
    }

    // A handler that runs only once its step event was heard, and notes
    // the order in which handlers ran.
    CVXAccountLifecycleManager::Handler handler(const Kind& kind, const std::string& name) {
        return [this, &kind, name](const std::shared_ptr<CVXAuthorizationIdentifier>& who) {
            EXPECT_EQ(who, identity);
            // Delivery is concurrent, so the step may still be on its way when the handler starts;
            // hence a wait and not a single look. If the step were published only after the
            // handler returned, this would run into its limit and fail.
            EXPECT_TRUE(waitUntil([&] { return heardStep(kind.step, name); }, 5s)) << name;
            {
                std::lock_guard lock(mutex);
                ran.push_back(name);
            }
            // Raised last, after the name is noted, so that a counted handler has nothing left to
            // do.
            ++returned;
        };
    }
    void registerHandler(const Kind& kind, CVXAccountLifecycleManager::Handler h,
                         const std::string& name) {
        if (kind.initialization) {
            lifecycle->registerInitializationHandler(std::move(h), name);
        } else {
            lifecycle->registerFinalizationHandler(std::move(h), name);
        }
    }
    // Publishes the event that starts a run. The handlers compare the pointer they receive with
    // this same identity object, so an equal copy would not pass.
    void trigger(const Kind& kind) {
        bus->publishEvent(kind.trigger,
                          CVXValue::map({{"identifier", identity}, {"isReauthorize", false}}));
    }

    // Members are initialized in the order of declaration: the manager needs the bus, and the
    // references further down need the log they bind to.
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    std::shared_ptr<CVXAccountLifecycleManager> lifecycle = CVXAccountLifecycleManager::create(bus);
    std::shared_ptr<CVXAuthorizationIdentifier> identity =
        std::make_shared<CVXAuthorizationIdentifier>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::mutex& mutex = log->mutex;
    std::vector<Heard>& heard = log->heard;
    std::atomic<int>& returned = log->returned;
    // Names in the order the handlers ran, guarded by the log's mutex.
    std::vector<std::string> ran;
};

TEST_F(LifecycleTest, EachHandlerRunsAfterItsStepAndTheEndAfterAll) {
    for (const Kind* kind : {&kInitialization, &kFinalization}) {
        SCOPED_TRACE(kind->trigger);
        {
            std::lock_guard lock(mutex);
            heard.clear();
            ran.clear();
        }
        // The counter is shared by both passes; without the reset the second end event would see 6
        // handlers instead of 3.
        returned = 0;
        const std::vector<std::string> names = {"STR_A", "STR_B", "STR_C"};
        for (const auto& name : names) {
            registerHandler(*kind, handler(*kind, name), name);
        }
        trigger(*kind);
        ASSERT_TRUE(waitUntil([&] { return of(kind->end).size() == 1; }, 10s));
        EXPECT_EQ(of(kind->end)[0].handlersReturned, 3);
        EXPECT_EQ(of(kind->end)[0].argument, CVXValue());
        // The begin event gets a wait of its own even though the end was heard, since the bus may
        // deliver the two in either order.
        ASSERT_TRUE(waitUntil([&] { return of(kind->begin).size() == 1; }, 5s));
        EXPECT_EQ(of(kind->begin)[0].argument, CVXValue());
        std::vector<std::string> order;
        {
            std::lock_guard lock(mutex);
            order = ran;
        }
        ASSERT_EQ(order.size(), 3u);
        // Step k names the k-th handler to run, with the numbers as integers.
        ASSERT_TRUE(waitUntil([&] { return of(kind->step).size() == 3; }, 5s));
        // Steps may be logged out of order, so each is matched by its own number. If the handlers
        // ran as B, A, C, the event with step 0 must name STR_B. The two range checks keep k a
        // valid index into order.
        for (const auto& step : of(kind->step)) {
            int64_t k = step.argument["step"].toInt64(-1);
            ASSERT_GE(k, 0);
            ASSERT_LT(k, 3);
            EXPECT_TRUE(step.argument["step"].isInteger());
            EXPECT_EQ(step.argument["count"], CVXValue(3));
            EXPECT_TRUE(step.argument["count"].isInteger());
            EXPECT_EQ(step.argument["name"].toString(), order[k]);
        }
    }
}

TEST_F(LifecycleTest, WithoutHandlersARunIsBeginAndEnd) {
    for (const Kind* kind : {&kInitialization, &kFinalization}) {
        SCOPED_TRACE(kind->trigger);
        trigger(*kind);
        ASSERT_TRUE(waitUntil([&] { return of(kind->end).size() == 1; }, 5s));
        ASSERT_TRUE(waitUntil([&] { return of(kind->begin).size() == 1; }, 5s));
        EXPECT_TRUE(of(kind->step).empty());
    }
}

TEST_F(LifecycleTest, ANameHoldsOneHandler) {
    std::atomic<int> first{0}, second{0};
    lifecycle->registerInitializationHandler([&](const auto&) { ++first; }, "STR_SAME");
    // The second registration under a name replaces the first. With STR_OTHER that leaves two
    // handlers, so two steps are heard and each gives a count of 2.
    lifecycle->registerInitializationHandler([&](const auto&) { ++second; }, "STR_SAME");
    lifecycle->registerInitializationHandler([](const auto&) {}, "STR_OTHER");
    trigger(kInitialization);
    ASSERT_TRUE(waitUntil([&] { return of(CVXEvent::InitializeEnd).size() == 1; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return of(CVXEvent::InitializeStep).size() == 2; }, 5s));
    for (const auto& step : of(CVXEvent::InitializeStep)) {
        EXPECT_EQ(step.argument["count"], CVXValue(2));
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// Holds an initialization inside its handler, triggers the logout, then lets go. Only the
// finalization handler raises returned, so a 1 in the initialization's end event proves the
// finalization had run by then.
TEST_F(LifecycleTest, ALogoutDuringInitializationDelaysItsEnd) {
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    lifecycle->registerInitializationHandler(
        [&](const auto&) {
            entered = true;
            waitUntil([&] { return release.load(); }, 10s);
        },
        "STR_SLOW");
    // Slow enough that an end announced before it ran would be heard first.
    lifecycle->registerFinalizationHandler(
        [&](const auto&) {
            std::this_thread::sleep_for(50ms);
            ++returned;
        },
        "STR_FINALIZE");
    trigger(kInitialization);
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }, 5s));
    trigger(kFinalization);
    // Release is still false here, so the finalization must begin while the initialization handler
    // is blocked.
    ASSERT_TRUE(waitUntil([&] { return of(CVXEvent::FinalizeBegin).size() == 1; }, 5s));
    // Shorter than the 50 ms the finalization handler sleeps, so the initialization handler is
    // normally freed while the other still runs. An end announced right then would carry 0.
    std::this_thread::sleep_for(20ms);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return of(CVXEvent::InitializeEnd).size() == 1; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return of(CVXEvent::FinalizeEnd).size() == 1; }, 5s));
    // The finalization had run when the initialization's end was announced.
    EXPECT_EQ(of(CVXEvent::InitializeEnd)[0].handlersReturned, 1);
}

TEST_F(LifecycleTest, AStoppedLifecycleStartsNoRun) {
    std::atomic<int> runs{0};
    lifecycle->registerInitializationHandler([&](const auto&) { ++runs; }, "STR_A");
    lifecycle->stopLifecycleManager();
    trigger(kInitialization);
    // That nothing happens cannot be waited for, so a fixed pause gives an unwanted run time to
    // show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(of(CVXEvent::InitializeBegin).empty());
    EXPECT_EQ(runs, 0);
    // The handler is not registered again: registrations outlast a stop.
    lifecycle->startLifecycleManager();
    trigger(kInitialization);
    EXPECT_TRUE(waitUntil([&] { return runs == 1; }, 5s));
}

// What a tear-down waits on: idle at once without a run, not while a handler
// runs (within the limit it was given), idle again once it returned.
TEST_F(LifecycleTest, WaitUntilIdleWaitsForTheRunUnderWayWithinItsLimit) {
    EXPECT_TRUE(lifecycle->waitUntilIdle(0ms));
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    lifecycle->registerFinalizationHandler(
        [&](const auto&) {
            entered = true;
            waitUntil([&] { return release.load(); }, 10s);
            ++returned;
        },
        "STR_SLOW");
    trigger(kFinalization);
    // Without this wait the manager might still be idle because the run had not started, and the
    // next check would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }, 5s));
    EXPECT_FALSE(lifecycle->waitUntilIdle(50ms));
    release = true;
    EXPECT_TRUE(lifecycle->waitUntilIdle(5s));
    // Read without a wait, since idle means the handler has already returned.
    EXPECT_EQ(returned, 1);
}

}  // namespace
