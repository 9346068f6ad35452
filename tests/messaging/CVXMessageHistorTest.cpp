// The history of one conversation over a real record store: the separator
// rule, pages that continue from the last row shown whatever is stored or
// removed meanwhile, and the rows kept in step with the archiver's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "core/CVXEvents.h"
#include "messaging/CVXMessageHistor.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/messaging/MessagingTestSupport.h"

using namespace messagingtest;
using testsupport::waitUntil;

namespace {

constexpr const char* kBob = "bob@ship.local";

// Rows as text: "|" for a separator, else the message's identifier.
std::string shape(const CVXHistoryRows& rows) {
    std::string out;
    for (const auto& row : rows) {
        auto notice = std::dynamic_pointer_cast<CVXNotificationMessage>(row);
        bool separator = notice && notice->notificationType() == kCVXNotificationTime;
        out += out.empty() ? "" : " ";
        out += separator ? "|" : row->identifier();
    }
    return out;
}

struct Delegate : CVXMessageHistorDelegate {
    void messageHistorDidAddHistories(CVXMessageHistor&, const CVXHistoryRows& rows,
                                      int64_t count) override {
        calls.push_back("add " + std::to_string(count) + ": " + shape(rows));
    }
    void messageHistorDidDeleteHistories(CVXMessageHistor&, const CVXHistoryRows& rows,
                                         int64_t index, bool deleteTime) override {
        calls.push_back("delete " + std::to_string(index) + (deleteTime ? " with time: " : ": ") +
                        shape(rows));
    }
    void messageHistorDidUpdateHistories(CVXMessageHistor&, const CVXHistoryRows& rows,
                                         int64_t index) override {
        calls.push_back("update " + std::to_string(index) + ": " + shape(rows));
    }
    std::vector<std::string> calls;  // main queue only
};

class CVXMessageHistorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(store->setStoragerIdentifier("history").isError()); }
    void TearDown() override {
        if (history) {
            history->deactivate();
        }
    }

    std::shared_ptr<CVXMessage> put(const std::string& id, CVXValue::Date time,
                                    const std::string& peer = kBob) {
        auto m = textMessage(id, peer, time);
        EXPECT_FALSE(store->storeObject(m, m->identifier(), kCVXRecordTypeMessage).isError());
        return m;
    }
    void open() {
        history = CVXMessageHistor::create(store, CVXInteractionTarget(kCVXTargetTypeUser, kBob),
                                           {}, bus);
        history->setDelegate(delegate);
        history->activate();
    }
    // Publishes an archiver event and waits for the delegate's answer.
    void event(const char* name, const std::shared_ptr<CVXMessage>& m, size_t callsAfter) {
        bus->publishEvent(name, CVXValue::map({{"message", m}}));
        ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
            [&] { return delegate->calls.size() >= callsAfter; }, 5s));
    }

    testsupport::ScopedTempHome home;
    std::shared_ptr<CVXCoreDataStorager> store = std::make_shared<CVXCoreDataStorager>();
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<CVXMessageHistor> history;
};

TEST_F(CVXMessageHistorTest, TheFirstPageHasItsSeparators) {
    struct Case {
        std::vector<int> seconds;  // after 10:00:00
        std::string rows;
    } cases[] = {
        {{0, 60, 300}, "| m0 m1 | m2"},
        {{0, 120}, "| m0 m1"},      // exactly two minutes: no separator
        {{0, 121}, "| m0 | m1"},    // a second more: a separator
        {{0, 0, 0}, "| m0 m1 m2"},  // equal times keep their identifiers' order
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        ASSERT_FALSE(store->removeAllObjectsForType(kCVXRecordTypeMessage).isError());
        for (size_t i = 0; i < c.seconds.size(); ++i) {
            put("m" + std::to_string(i), at(10, 0, c.seconds[i]));
        }
        put("other", at(10, 0, 30), "carol@ship.local");
        auto h = CVXMessageHistor::create(store, CVXInteractionTarget(kCVXTargetTypeUser, kBob), {},
                                          bus);
        auto rows = std::count(c.rows.begin(), c.rows.end(), ' ') + (c.rows.empty() ? 0 : 1);
        EXPECT_EQ(h->fetchNextHistoriesWithCount(30), rows);
        EXPECT_EQ(shape(h->histories()), c.rows);
    }
}

TEST_F(CVXMessageHistorTest, EveryPageStartsWithASeparator) {
    for (int i = 0; i < 5; ++i) {
        put("m" + std::to_string(i), at(10, 0, i * 10));
    }
    history =
        CVXMessageHistor::create(store, CVXInteractionTarget(kCVXTargetTypeUser, kBob), {}, bus);
    EXPECT_EQ(history->fetchNextHistoriesWithCount(2), 3);
    EXPECT_EQ(history->fetchNextHistoriesWithCount(2), 3);
    EXPECT_EQ(history->fetchNextHistoriesWithCount(2), 2);
    EXPECT_EQ(history->fetchNextHistoriesWithCount(2), 0);
    EXPECT_EQ(shape(history->histories()), "| m0 | m1 m2 | m3 m4");
    history.reset();
}

TEST_F(CVXMessageHistorTest, EventsAppendRemoveAndReplaceRows) {
    open();
    EXPECT_EQ(shape(history->histories()), "");
    auto a = put("a", at(10, 0));
    event(CVXEvent::MsgArchived, a, 1);
    auto b = put("b", at(10, 1));
    event(CVXEvent::MsgArchived, b, 2);
    auto c = put("c", at(10, 9));
    event(CVXEvent::MsgArchived, c, 3);
    event(CVXEvent::MsgArchived, textMessage("x", "carol@ship.local", at(10, 9)), 3);
    auto stranger = textMessage("zz", kBob, at(11, 0));
    event(CVXEvent::MsgUpdated, stranger, 3);  // not among the rows: nothing to tell
    auto changed = textMessage("b", kBob, at(10, 1), "changed");
    event(CVXEvent::MsgUpdated, changed, 4);
    event(CVXEvent::MsgDeleted, c, 5);
    auto d = put("d", at(10, 20));
    event(CVXEvent::MsgArchived, d, 6);
    event(CVXEvent::MsgDeleted, a, 7);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{
                                   "add 2: | a",
                                   "add 1: | a b",
                                   "add 2: | a b | c",
                                   "update 2: | a b | c",
                                   "delete 4 with time: | a b",
                                   "add 2: | a b | d",
                                   "delete 1: | b | d",
                               }));
    EXPECT_EQ(std::dynamic_pointer_cast<CVXChatMessage>(history->histories()[1])->summary(),
              "changed");
}

TEST_F(CVXMessageHistorTest, RemovingBetweenTwoSeparatorsTakesTheFirstAlong) {
    auto a = put("a", at(10, 0));
    auto b = put("b", at(10, 10));
    open();
    EXPECT_EQ(shape(history->histories()), "| a | b");
    event(CVXEvent::MsgDeleted, a, 1);
    EXPECT_EQ(delegate->calls.back(), "delete 1 with time: | b");
}

// Pages walk back from the last row shown: messages stored or removed while
// the chat is open, the welcome message stored without an event and runs of
// equal times at the page borders neither repeat nor skip a row.
TEST_F(CVXMessageHistorTest, PagingNeitherRepeatsNorSkipsWhateverChanges) {
    std::mt19937 random(7);
    std::set<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        // Runs of equal times, so page borders fall inside them.
        std::string id = "m" + std::to_string(1000 + i);
        put(id, at(10, 0, i / 7));
        expected.insert(id);
    }
    open();
    int added = 0;
    int round = 0;
    while (history->fetchNextHistoriesWithCount(13) > 0) {
        ++round;
        // A new message by event, one stored with no event, and one old
        // message removed, between pages.
        auto fresh = put("new" + std::to_string(round), at(12, 0, round));
        event(CVXEvent::MsgArchived, fresh, ++added);
        expected.insert(fresh->identifier());
        put("quiet" + std::to_string(round), at(12, 30, round));
        std::string victim = "m" + std::to_string(1000 + random() % 200);
        if (expected.erase(victim)) {
            ASSERT_FALSE(store->removeObjectForKey(victim, kCVXRecordTypeMessage).isError());
            bus->publishEvent(CVXEvent::MsgDeleted,
                              CVXValue::map({{"message", textMessage(victim, kBob)}}));
        }
    }
    auto shownRows = [&] {
        std::vector<std::string> ids;
        for (const auto& row : history->histories()) {
            if (!row->identifier().empty()) {
                ids.push_back(row->identifier());
            }
        }
        return ids;
    };
    // The last removals' events are not waited for above (a removal of a row
    // not yet shown calls no delegate): let them arrive.
    platform::dispatch::runMainQueueUntil(
        [&] {
            auto ids = shownRows();
            return std::all_of(ids.begin(), ids.end(),
                               [&](const std::string& id) { return expected.count(id) > 0; });
        },
        5s);
    std::vector<std::string> shown = shownRows();
    std::set<std::string> unique(shown.begin(), shown.end());
    EXPECT_EQ(unique.size(), shown.size()) << "a row shown twice";
    // Removed messages may still be on screen if they went after their page
    // was read and their event came first; every expected one is there.
    for (const auto& id : expected) {
        EXPECT_TRUE(unique.count(id)) << id << " skipped";
    }
    for (const auto& id : unique) {
        EXPECT_TRUE(expected.count(id)) << id << " shown after its removal";
    }
}

TEST_F(CVXMessageHistorTest, AMessageOlderThanThePagesIsNotShownTwice) {
    put("a", at(10, 0));
    put("b", at(10, 5));
    open();
    // A late message with an old time arrives by event and is appended as it
    // comes (no separator: it is not after the row before it); then its page.
    auto late = put("late", at(9, 0));
    event(CVXEvent::MsgArchived, late, 1);
    EXPECT_EQ(history->fetchNextHistoriesWithCount(30), 0);
    EXPECT_EQ(shape(history->histories()), "| a | b late");
}

TEST_F(CVXMessageHistorTest, DeactivateDropsTheRowsAndStopsFollowing) {
    put("a", at(10, 0));
    open();
    history->deactivate();
    EXPECT_EQ(shape(history->histories()), "");
    bus->publishEvent(CVXEvent::MsgArchived, CVXValue::map({{"message", put("b", at(10, 1))}}));
    std::this_thread::sleep_for(50ms);
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(shape(history->histories()), "");
    history->activate();
    EXPECT_EQ(shape(history->histories()), "| a b");
    history->removeHistories();
    EXPECT_EQ(shape(history->histories()), "| a b");
    history->deactivate();
    history->activate();
    EXPECT_EQ(shape(history->histories()), "");
}

}  // namespace
