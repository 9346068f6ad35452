/*
 * Drives a synchronizable object through scripted fetches and checks what it stores, reports and
 * announces. A Script queues the answers its fetcher gives, a Store plays the persister, and
 * syncObject joins them under an event name of its own. One synchronization takes one answer,
 * compares it with the stored record, stores or removes, then tells the callbacks and the bus,
 * where an EventLog collects the events. Script and Store are captured by address, so they must
 * outlive the object. Further tests take the block fetcher, block persister and cached fetcher
 * alone, and the last one runs over the record store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXObjectFetcher.h"
#include "core/CVXSynchronizableObject.h"
#include "platform/foundation/Bundle.h"
#include "storage/CVXCoreDataStorager.h"
#include "tests/storage/StoreTestSupport.h"
#include "tests/support/EventLog.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::waitUntil;

// Makes a new object on each call, so two records with the same fields are equal in content but
// differ as pointers. EXPECT_EQ on records compares the pointers, which lets the tests tell which
// copy was kept.
CVXSyncRecord record(const std::string& loginname, const std::string& nickname) {
    auto r = CVXExpandoObject::expando();
    r->setProperty("loginname", loginname);
    r->setProperty("nickname", nickname);
    return r;
}

// What the scripted fetcher answers, one entry per fetch.
struct Answer {
    // Gone and Nothing both return a null record; they differ in that Gone also calls the gone
    // block. That call is what separates a removal from a fetch that brought no answer.
    enum Kind { Record, Gone, Fail, Nothing } kind;
    CVXSyncRecord object;
    std::string reason;
};

struct Script {
    // Guards the answers, since a queued synchronization may fetch on another thread while the
    // test pushes.
    std::mutex mutex;
    std::deque<Answer> answers;
    std::atomic<int> fetches{0};
    void push(Answer a) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(a));
    }
    std::shared_ptr<CVXBlockFetcher> fetcher() {
        return CVXBlockFetcher::fetcherUsingBlock(
            [this](const CVXFailBlock& fail, const CVXGoneBlock& gone) -> CVXSyncRecord {
                ++fetches;
                // An empty queue answers like a request without a response, so a fetch beyond the
                // script cannot pass for a removal.
                Answer a{Answer::Nothing, nullptr, {}};
                {
                    // The lock ends with this scope, before the fail or gone block runs, so those
                    // blocks are not called with the mutex held.
                    std::lock_guard lock(mutex);
                    if (!answers.empty()) {
                        a = answers.front();
                        answers.pop_front();
                    }
                }
                switch (a.kind) {
                    case Answer::Record:
                        return a.object;
                    case Answer::Gone:
                        gone();
                        return nullptr;
                    case Answer::Fail:
                        fail(a.reason);
                        return nullptr;
                    case Answer::Nothing:
                        return nullptr;
                }
                return nullptr;
            });
    }
};

// An in-memory store of one record, behind a block persister.
struct Store {
    std::mutex mutex;
    CVXSyncRecord stored;
    int removes = 0;
    // While this is not empty, the store block fails with it as the reason and leaves the stored
    // record as it was.
    std::string storeFailure;
    std::shared_ptr<CVXBlockPersister> persister() {
        return CVXBlockPersister::create()
            ->setFetchBlock([this](const CVXFailBlock&) {
                std::lock_guard lock(mutex);
                return stored;
            })
            ->setStoreBlock([this](const CVXSyncRecord& r, const CVXFailBlock& fail) {
                // The mutex is still held when fail is called, so a fail block must not come back
                // into this Store: std::mutex is not recursive, and current() would block.
                std::lock_guard lock(mutex);
                if (!storeFailure.empty()) {
                    fail(storeFailure);
                    return;
                }
                stored = r;
            })
            ->setRemoveBlock([this](const CVXSyncRecord&, const CVXFailBlock&) {
                std::lock_guard lock(mutex);
                // Counts calls, even when nothing was stored, so a test can tell that no removal
                // was tried.
                ++removes;
                stored.reset();
            });
    }
    CVXSyncRecord current() {
        std::lock_guard lock(mutex);
        return stored;
    }
};

using testsupport::EventLog;

CVXSyncRecord recordOf(const CVXValue& v) {
    return v.object<CVXExpandoObject>();
}

// The bus delivers concurrently, so events are matched by type, not order.
CVXValue byType(const std::vector<EventLog::Entry>& events, const std::string& type) {
    // Returns the first match, or an empty value if there is none, so it suits tests that expect
    // one event per type.
    for (const auto& e : events) {
        if (e.argument["type"].toString() == type) {
            return e.argument;
        }
    }
    return {};
}

// The counter gives each test case an event name of its own, such as test.sync.store.3, so a late
// delivery from an earlier case cannot land in a later log.
std::string uniqueEvent(const char* base) {
    static std::atomic<int> counter{0};
    return std::string("test.sync.") + base + "." + std::to_string(++counter);
}

// A synchronizable object over the scripted fetcher and the store, announcing
// on the given event.
std::shared_ptr<CVXNormalSynchronizableObject> syncObject(Script& script, Store& store,
                                                          const std::string& eventName) {
    auto object = CVXNormalSynchronizableObject::create(script.fetcher(), store.persister());
    object->setSyncEventName(eventName);
    return object;
}

TEST(CVXSynchronizableObjectTest, AnnouncesAddedModifiedAndRemovedOnTheBus) {
    Script script;
    Store store;
    const std::string event = uniqueEvent("lifecycle");
    // The log is set up before the first synchronization; an event published earlier could be
    // missed.
    EventLog log({event});
    auto object = syncObject(script, store, event);
    std::vector<std::pair<CVXSyncRecord, CVXSyncRecord>> callbacks;
    object->synchronized(
        [&](const CVXSyncRecord& n, const CVXSyncRecord& o) { callbacks.emplace_back(n, o); });

    auto first = record("alice", "Al");
    auto sameAsFirst = record("alice", "Al");
    auto second = record("alice", "Alice");
    // Four answers make three changes: nothing is stored at first, so the first is an addition;
    // the second is equal and skipped; the third is a modification; the last is a removal.
    script.push({Answer::Record, first, {}});
    script.push({Answer::Record, sameAsFirst, {}});  // equal: nothing to do
    script.push({Answer::Record, second, {}});
    script.push({Answer::Gone, nullptr, {}});
    for (int i = 0; i < 4; ++i) {
        object->immediateSynchronize();
    }

    // Delivery on the bus is concurrent and may still be under way when immediateSynchronize
    // returns, hence the wait.
    ASSERT_TRUE(log.waitFor(event, 3));
    auto events = log.entries();
    ASSERT_EQ(events.size(), 3u);
    auto added = byType(events, "added");
    EXPECT_EQ(recordOf(added["new"]), first);
    EXPECT_FALSE(added.contains("old"));
    auto modified = byType(events, "modified");
    EXPECT_EQ(recordOf(modified["new"]), second);
    // The old record is first and not sameAsFirst, so an equal answer does not replace the stored
    // copy even though it is a different object.
    EXPECT_EQ(recordOf(modified["old"]), first);
    auto removed = byType(events, "removed");
    EXPECT_FALSE(removed.contains("new"));
    EXPECT_EQ(recordOf(removed["old"]), second);

    ASSERT_EQ(callbacks.size(), 3u);
    EXPECT_EQ(callbacks[1].first, second);
    EXPECT_EQ(callbacks[1].second, first);
    EXPECT_EQ(store.removes, 1);
    EXPECT_EQ(store.current(), nullptr);
    EXPECT_EQ(object->storedObject(), nullptr);
}

// A fetch that fails, or ends without any answer (a request time-out), must
// neither erase the stored record nor announce a removal.
TEST(CVXSynchronizableObjectTest, FailedOrEmptyFetchKeepsTheStoredRecord) {
    struct Case {
        const char* name;
        Answer answer;
        std::string reason;
    };
    // The second case fails without a reason from the fetcher, so the object supplies a localized
    // one. Looking it up here keeps the test independent of the language.
    const std::vector<Case> cases = {
        {"fail block", {Answer::Fail, nullptr, "server error"}, "server error"},
        {"no response",
         {Answer::Nothing, nullptr, {}},
         platform::foundation::localizedString("ERROR_SYNC_NO_RESPONSE")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        Store store;
        auto kept = record("bob", "Bob");
        // Placed before the object exists, so the record reaches it through the persister's fetch
        // block, as one left by an earlier run would.
        store.stored = kept;
        const std::string event = uniqueEvent("failure");
        EventLog log({event});
        auto object = syncObject(script, store, event);
        std::vector<std::string> reasons;
        object->errored([&](const std::string& reason) { reasons.push_back(reason); });

        script.push(c.answer);
        object->immediateSynchronize();
        // No wait is needed here: the error callback has run by the time immediateSynchronize
        // returns. It must have run exactly once.
        EXPECT_EQ(reasons, std::vector<std::string>{c.reason});
        EXPECT_EQ(store.removes, 0);
        EXPECT_EQ(store.current(), kept);
        EXPECT_EQ(object->storedObject(), kept);

        // The next real answer is compared with the kept record, and it is
        // the first thing announced: the failure published nothing.
        auto changed = record("bob", "Bobby");
        script.push({Answer::Record, changed, {}});
        object->immediateSynchronize();
        ASSERT_TRUE(log.waitFor(event, 1));
        auto events = log.entries();
        ASSERT_EQ(events.size(), 1u);
        // Had the failure dropped the record, this answer would be announced as added, with no old
        // record.
        EXPECT_EQ(events[0].argument["type"].toString(), "modified");
        EXPECT_EQ(recordOf(events[0].argument["old"]), kept);
    }
}

TEST(CVXSynchronizableObjectTest, FailedStoreKeepsTheOldCopyAndAnnouncesNothing) {
    Script script;
    Store store;
    auto kept = record("carol", "C");
    store.stored = kept;
    store.storeFailure = "disk full";
    const std::string event = uniqueEvent("store");
    EventLog log({event});
    auto object = syncObject(script, store, event);
    std::vector<std::string> reasons;
    object->errored([&](const std::string& reason) { reasons.push_back(reason); });

    script.push({Answer::Record, record("carol", "Carol"), {}});
    // The fetch succeeds and the store block fails, so the error comes from the second half of the
    // synchronization.
    object->immediateSynchronize();
    EXPECT_EQ(reasons, std::vector<std::string>{"disk full"});
    // The copy held by the object must not run ahead of the store: "Carol" was fetched but never
    // stored.
    EXPECT_EQ(object->storedObject(), kept);

    store.storeFailure.clear();
    auto later = record("carol", "Caro");
    script.push({Answer::Record, later, {}});
    object->immediateSynchronize();
    ASSERT_TRUE(log.waitFor(event, 1));
    // Old is still "C". If the failed record had been taken over, it would be "Carol" here.
    EXPECT_EQ(recordOf(log.entries()[0].argument["old"]), kept);
}

TEST(CVXSynchronizableObjectTest, QueuedSynchronizationsRunInTurn) {
    Script script;
    Store store;
    const std::string event = uniqueEvent("queued");
    EventLog log({event});
    auto object = syncObject(script, store, event);
    auto first = record("dave", "D1");
    auto second = record("dave", "D2");
    script.push({Answer::Record, first, {}});
    script.push({Answer::Record, second, {}});
    // Both calls are made before any result is awaited. The second has to see what the first
    // stored: D1 is added, then D2 modifies it. If they overlapped, both could find the store
    // empty and announce an addition.
    object->synchronize();
    object->synchronize();

    ASSERT_TRUE(log.waitFor(event, 2));
    auto events = log.entries();
    EXPECT_EQ(recordOf(byType(events, "added")["new"]), first);
    EXPECT_EQ(recordOf(byType(events, "modified")["old"]), first);
    EXPECT_EQ(object->storedObject(), second);
}

TEST(CVXSynchronizableObjectTest, CallbacksMayReadTheStoredObjectOnTheQueue) {
    Script script;
    Store store;
    auto object = syncObject(script, store, uniqueEvent("reentrant"));
    CVXSyncRecord seen;
    // The object keeps its callback, so capturing the shared pointer would make it own itself and
    // never be freed. The raw pointer is valid because object lives to the end of the test.
    auto* raw = object.get();
    object->synchronized(
        [&, raw](const CVXSyncRecord&, const CVXSyncRecord&) { seen = raw->storedObject(); });
    auto fresh = record("erin", "E");
    script.push({Answer::Record, fresh, {}});
    object->immediateSynchronize();
    // This covers two things: reading the stored object inside the callback does not block, and
    // the new record is already in place when the callback runs.
    EXPECT_EQ(seen, fresh);
}

TEST(CVXBlockFetcherTest, FailureBecomesAnErrorOnlyWhenTheCallerAsksForOne) {
    // The block fails twice and still returns a record, which shows what becomes of each. With an
    // error to fill, the result is null and the last reason wins; without one, the failure is
    // dropped and the record is returned.
    auto fetcher = CVXBlockFetcher::fetcherUsingBlock(
        [](const CVXFailBlock& fail, const CVXGoneBlock&) -> CVXSyncRecord {
            fail("first");
            fail("last");
            return record("x", "x");
        });
    CVXStatusInfo error;
    EXPECT_EQ(fetcher->fetchWithError(&error), nullptr);
    EXPECT_TRUE(error.isError());
    EXPECT_EQ(error.errorCode(), kCVXObjectFetcherErrorCode);
    EXPECT_EQ(error.errorInfo(), "last");
    EXPECT_NE(fetcher->fetchWithError(nullptr), nullptr);
}

TEST(CVXBlockPersisterTest, MissingBlocksDoNothingAndFailuresCarryTheReason) {
    auto empty = CVXBlockPersister::create();
    CVXStatusInfo error;
    // One error object goes through all three calls on a persister without blocks and must still
    // be clear afterwards.
    empty->storeObject(record("x", "x"), &error);
    empty->removeObject(record("x", "x"), &error);
    EXPECT_EQ(empty->fetchWithError(&error), nullptr);
    EXPECT_FALSE(error.isError());

    // The record returned after fail does not reach the caller who asked for the error, just as
    // with the block fetcher.
    auto failing = CVXBlockPersister::create()->setFetchBlock([](const CVXFailBlock& fail) {
        fail("locked");
        return record("x", "x");
    });
    EXPECT_EQ(failing->fetchWithError(&error), nullptr);
    EXPECT_EQ(error.errorCode(), kCVXObjectPersisterErrorCode);
    EXPECT_EQ(error.errorInfo(), "locked");
}

TEST(CVXCachedFetcherTest, AnswersFromMemoryUntilTheExpiryHasPassed) {
    // Time moves only by advance, so the edge of the expiry can be tested to the millisecond
    // without sleeping.
    testsupport::ScopedVirtualClock clock;
    Script script;
    CVXCachedFetcher cached(script.fetcher(), 8);
    auto first = record("f", "1");
    auto second = record("f", "2");
    script.push({Answer::Record, first, {}});
    script.push({Answer::Record, second, {}});

    EXPECT_EQ(cached.fetchWithError(nullptr), first);
    clock->advance(std::chrono::seconds(8));  // exactly the expiry: still fresh
    EXPECT_EQ(cached.fetchWithError(nullptr), first);
    EXPECT_EQ(script.fetches, 1);
    // The age is now 8.001 s, past the limit of 8, so this call fetches and its record starts a
    // new period.
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(cached.fetchWithError(nullptr), second);
    EXPECT_EQ(script.fetches, 2);

    // A failed refetch hands back the previous record with the error and
    // leaves the next call to fetch again.
    clock->advance(std::chrono::seconds(9));
    script.push({Answer::Fail, nullptr, "offline"});
    CVXStatusInfo error;
    EXPECT_EQ(cached.fetchWithError(&error), second);
    EXPECT_EQ(error.errorInfo(), "offline");
    // The clock has not moved since the failure, so a fetch here means the failed attempt did not
    // renew the old record. The four fetches are first, second, the failure, and first again.
    script.push({Answer::Record, first, {}});
    EXPECT_EQ(cached.fetchWithError(nullptr), first);
    EXPECT_EQ(script.fetches, 4);
}

TEST(CVXCachedFetcherTest, NeverExpiresWithANegativeTimeAndPassesOnGone) {
    testsupport::ScopedVirtualClock clock;
    Script script;
    CVXCachedFetcher forever(script.fetcher(), -1);
    auto kept = record("g", "1");
    script.push({Answer::Record, kept, {}});
    EXPECT_EQ(forever.fetchWithError(nullptr), kept);
    // A year is far beyond any short expiry, yet the count stays at one fetch.
    clock->advance(std::chrono::hours(24 * 365));
    EXPECT_EQ(forever.fetchWithError(nullptr), kept);
    EXPECT_EQ(script.fetches, 1);

    Script goneScript;
    CVXCachedFetcher cached(goneScript.fetcher(), 8);
    goneScript.push({Answer::Record, kept, {}});
    goneScript.push({Answer::Gone, nullptr, {}});
    EXPECT_EQ(cached.fetchWithError(nullptr), kept);
    clock->advance(std::chrono::seconds(9));
    bool gone = false;
    // Unlike a failure, a gone answer does not fall back on the cached record: the result is null
    // and the flag is set, so the caller can go on to remove its copy.
    EXPECT_EQ(cached.fetchWithError(nullptr, &gone), nullptr);
    EXPECT_TRUE(gone);
}

// The user's profile as the system keeps it: record store behind a block
// persister, cached fetcher over a request that times out.
class CVXSynchronizableStoreTest : public storetest::StoreFixture {};

TEST_F(CVXSynchronizableStoreTest, TimedOutFetchLeavesTheStoredProfile) {
    auto store = std::make_shared<CVXCoreDataStorager>();
    EXPECT_STORED(store->setStoragerIdentifier("alice"));
    auto profile = record("bob", "Bob");
    profile->setProperty("peer", "bob@ship");
    EXPECT_STORED(store->storeObject(CVXValue(profile), "bob", kCVXRecordTypeUser));

    // The blocks capture the shared pointer by value, so the persister keeps the store alive.
    // There is no store block, as this test expects nothing to be written.
    auto persister = CVXBlockPersister::create()
                         ->setFetchBlock([store](const CVXFailBlock& fail) {
                             CVXStatusInfo error;
                             auto v = store->objectForKey("bob", kCVXRecordTypeUser, error);
                             if (error.isError()) {
                                 // The code goes on to the return after reporting. As the block
                                 // persister test shows, a caller that asked for the error then
                                 // gets null.
                                 fail(error.errorInfo());
                             }
                             return v.object<CVXExpandoObject>();
                         })
                         ->setRemoveBlock([store](const CVXSyncRecord&, const CVXFailBlock& fail) {
                             CVXStatusInfo error;
                             // This would delete the row for "bob", so a null fetch mistaken for a
                             // removal shows up when the record is read back below.
                             error = store->removeObjectForKey("bob", kCVXRecordTypeUser);
                             if (error.isError()) {
                                 fail(error.errorInfo());
                             }
                         });
    // Returns null and calls neither block, as a timed-out request does. The cached fetcher around
    // it has nothing in memory yet and must not turn that into a gone answer.
    auto timedOut = CVXBlockFetcher::fetcherUsingBlock(
        [](const CVXFailBlock&, const CVXGoneBlock&) { return CVXSyncRecord(); });
    auto object = CVXNormalSynchronizableObject::create(
        std::make_shared<CVXCachedFetcher>(timedOut, 8), persister);
    object->setSyncEventName(uniqueEvent("store"));
    object->immediateSynchronize();

    // Reads the record from the store and not through the object, whose copy in memory could hide
    // a deleted row.
    auto stored =
        storetest::readRecord(*store, "bob", kCVXRecordTypeUser).object<CVXExpandoObject>();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->property("nickname").toString(), "Bob");
    ASSERT_NE(object->storedObject(), nullptr);
}

}  // namespace
