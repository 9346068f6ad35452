// The calls module over an in-process SIP engine and a real record store:
// call records, the missed-call counter, the wake-up message and the history.
#include <gtest/gtest.h>

#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXEvents.h"
#include "messaging/calls/CVXCallManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/channels/sip/fixtures/FakeSIPEngine.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/TestSupport.h"

using namespace messagingtest;
using testsupport::waitUntil;

namespace {

constexpr const char* kSipServer = "127.0.0.1:5060";

// Each test plays the SIP engine through notice(), which runs the phone's callbacks and through
// them the module under test. Results are read back from three places: the record store, the
// module's own history and counter, and the events gathered in incoming. Work may finish on other
// threads, so most checks wait with waitUntil first.
class CVXCallManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The telephone pattern wants a leading 0 and at least three more digits: "08123" matches
        // and "alice" does not. That is how the same kind of SIP address can become either a
        // telephone or a passenger under ship.local.
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_SIP_SERVER", kSipServer},
                           {"URL_XMPP_DOMAIN", "ship.local"},
                           {"STR_TELPHONE_REGEX", "^0[0-9]{3,}$"}}));
        store = std::make_shared<CVXCoreDataStorager>();
        ASSERT_FALSE(store->setStoragerIdentifier("bob").isError());
        infrastructure->store = store;
        infrastructure->messages = channel;
        phone = SIPPhone::create(engine, {},
                                 std::make_shared<platform::foundation::NotificationCenter>());
        calls = provider->add<CVXCallManager>("CVXCallManager", infrastructure);
        // The phone and the bus are handed over before setup runs, so whatever setup attaches to
        // them is this test's own engine and bus.
        calls->setPhone(phone);
        calls->setEventBus(bus);
        calls->setupWithContainer(container);
        // The handler may run on a delivery thread while the test thread reads the list, hence the
        // lock on both sides.
        bus->subscribeEvent(CVXEvent::CallIncoming, [this](const std::string&, const CVXValue& a) {
            std::lock_guard lock(mutex);
            incoming.push_back(a);
        });
        // The counter lives in the process's standard UserDefaults, not in the record store, so a
        // value left by another test must be cleared. Status 0 sets it to zero.
        calls->storeMissedCallCountsForStatus(0);
    }
    void TearDown() override { calls->teardownWithContainer(container); }

    void registerAccount() {
        // The server's 200 reply is supplied by hand through the engine's registration callback.
        phone->registerAtServer(kSipServer, SIPTarget("bob", kSipServer), "pw", nullptr);
        engine->callbacks.onRegState({1, 200, "OK"});
    }
    void notice(int callId, sip::SIPInviteState state, unsigned code, const std::string& cid) {
        sip::SIPCallInfo info;
        info.callId = callId;
        info.state = state;
        info.lastStatus = code;
        info.callIdText = cid;
        info.remoteInfo = "<sip:" + caller + "@sip.ship>";
        if (state == sip::SIPInviteState::Incoming) {
            engine->callbacks.onIncomingCall(info);
        } else {
            engine->callbacks.onCallState(info);
        }
    }
    // The lookup error is dropped. A null result means no such record yet, which lets callers poll
    // with it.
    std::shared_ptr<CVXExpandoObject> record(const std::string& key) {
        CVXStatusInfo error;
        return store->objectForKey(key, kCVXRecordTypeCallHistory, error)
            .object<CVXExpandoObject>();
    }
    // Waits until the module has written the terminal state of the record.
    bool settled(const std::string& key) {
        return waitUntil([&] {
            auto r = record(key);
            return r && calls->histories().size() > 0 && phone->currentSession() == nullptr;
        });
    }
    size_t incomingCount() {
        std::lock_guard lock(mutex);
        return incoming.size();
    }

    // Declared first so that it is built before the store and the other members and destroyed
    // after them, since members go in reverse order.
    testsupport::ScopedTempHome home;
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    // Built from bus, so it must stay declared below it.
    LifecycleContainer container{bus};
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<CVXCoreDataStorager> store;
    std::shared_ptr<FakeMessageChannel> channel = std::make_shared<FakeMessageChannel>();
    std::shared_ptr<sipfake::FakeEngine> engine = std::make_shared<sipfake::FakeEngine>();
    std::shared_ptr<SIPPhone> phone;
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<CVXCallManager> calls;
    std::string caller = "alice";
    std::mutex mutex;
    std::vector<CVXValue> incoming;
};

// How an incoming call ends decides whether it was missed and whether the
// counter raised at its arrival stays raised; the caller's name decides
// whether it was a passenger or a telephone.
TEST_F(CVXCallManagerTest, IncomingCallsAreRecordedAndCountedByHowTheyEnd) {
    using S = sip::SIPInviteState;
    // The field counter is the count expected once the call has ended. Arrival raises it from 0 to
    // 1 in each case. Answering or declining takes it back to 0, and only the caller giving up
    // (487) leaves it at 1.
    struct Case {
        const char* name;
        const char* caller;
        bool answer;
        unsigned endCode;
        bool missed;
        uint64_t counter;
    };
    const Case cases[] = {
        {"answered", "alice", true, 200, false, 0},
        {"declined here", "alice", false, 603, false, 0},
        {"caller gave up", "08123", false, 487, true, 1},
    };
    int callId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from zero lets the expected counts be absolute, whatever the case
        // before left behind.
        calls->storeMissedCallCountsForStatus(0);
        caller = c.caller;
        std::string cid = std::string("in-") + c.name;
        // Taken before the call is played, because the event could otherwise arrive first and be
        // counted in the baseline.
        size_t before = incomingCount();
        notice(++callId, S::Incoming, 0, cid);
        ASSERT_TRUE(waitUntil([&] { return incomingCount() == before + 1; }));
        // Nothing more is waited for here, so these checks also require the counter and the record
        // to be in place by the time the event is delivered.
        EXPECT_EQ(calls->missedCallCounts(), 1u);
        auto arrived = record(cid);
        ASSERT_TRUE(arrived);
        // A call is stored as missed on arrival; answering or declining it corrects the flag
        // later.
        EXPECT_TRUE(arrived->property("missed").toBool());
        EXPECT_EQ(arrived->property("callType").toInt64(), kCVXCallIncoming);
        if (c.answer) {
            notice(callId, S::Confirmed, 200, cid);
        }
        notice(callId, S::Disconnected, c.endCode, cid);
        // The record and the counter are awaited together, since a wait on one alone could catch
        // the other before its update.
        ASSERT_TRUE(waitUntil([&] {
            auto r = record(cid);
            return r && r->property("missed").toBool() == c.missed &&
                   calls->missedCallCounts() == c.counter;
        })) << calls->missedCallCounts();
        // The module hears of the end before the phone lets the call go: a
        // call coming in between would find the phone busy.
        ASSERT_TRUE(waitUntil([&] { return phone->currentSession() == nullptr; }));
        auto ended = record(cid);
        // Zero holds for the answered case too, as it is confirmed and ended back to back.
        EXPECT_EQ(ended->property("duration").toUInt64(), 0u);
        auto items = calls->histories();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items[0]->info()->property("guid").toString(), cid);
        EXPECT_EQ(items[0]->info()->property("missed").toBool(), c.missed);
    }
    // The telephone caller is a "tpho" target under its SIP address; the
    // passenger a "user" under the XMPP domain.
    auto items = calls->histories();
    // Newest first, so index 0 is the telephone call, 1 the declined call and 2 the answered one.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->target().type(), kCVXTargetTypeTelephone);
    EXPECT_EQ(items[0]->target().identifier(), "08123@sip.ship");
    EXPECT_EQ(items[0]->info()->property("type").toInt64(), kCVXCallPeerTelephone);
    EXPECT_EQ(items[1]->target().type(), kCVXTargetTypeUser);
    EXPECT_EQ(items[1]->target().identifier(), "alice@ship.local");
    std::lock_guard lock(mutex);
    // The first event belongs to the first case, the answered call from alice.
    auto target = incoming[0]["target"].object<CVXTargetObject>();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->target().identifier(), "alice@ship.local");
    EXPECT_TRUE(incoming[0]["session"].object<SIPSession>());
}

// A caller picks the Call-ID: one that names a stored record makes a record
// of its own and leaves the other as it was; a second call while busy is
// recorded as turned away, with no event and no count.
TEST_F(CVXCallManagerTest, ACallerCannotOverwriteAnotherCallsRecord) {
    using S = sip::SIPInviteState;
    // The values differ from those a new call would write, such as a duration of 42, so any
    // overwriting shows.
    auto earlier = CVXExpandoObject::expando();
    for (auto [k, v] :
         std::vector<std::pair<const char*, CVXValue>>{{"guid", "shared-id"},
                                                       {"identifier", "carol@ship.local"},
                                                       {"type", int64_t{1}},
                                                       {"callType", int64_t{1}},
                                                       {"duration", int64_t{42}},
                                                       {"missed", false}}) {
        earlier->setProperty(k, v);
    }
    // Written straight to the store, past the module, so this record is not in the module's loaded
    // history.
    ASSERT_FALSE(store->storeObject(earlier, "shared-id", kCVXRecordTypeCallHistory).isError());

    notice(21, S::Incoming, 0, "shared-id");
    ASSERT_TRUE(waitUntil([&] { return incomingCount() == 1; }));
    caller = "mallory";
    notice(22, S::Incoming, 0, "shared-id");  // busy: turned away
    // The two entries are the ringing call and the one turned away. The seeded record does not
    // count here because nothing has fetched it.
    ASSERT_TRUE(waitUntil([&] { return calls->histories().size() == 2; }));
    notice(21, S::Disconnected, 487, "shared-id");
    ASSERT_TRUE(waitUntil([&] { return phone->currentSession() == nullptr; }));

    auto kept = record("shared-id");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->property("identifier").toString(), "carol@ship.local");
    EXPECT_EQ(kept->property("duration").toInt64(), 42);
    CVXStatusInfo error;
    auto all = store->objectsForType(kCVXRecordTypeCallHistory, error);
    // Three records are expected: the seeded one, alice's and mallory's. The store is read again
    // on each try, because writes may still be on their way.
    ASSERT_TRUE(waitUntil([&] {
        all = store->objectsForType(kCVXRecordTypeCallHistory, error);
        return all.size() == 3;
    }));
    int turnedAway = 0;
    for (const auto& v : all) {
        auto r = v.object<CVXExpandoObject>();
        if (r->property("identifier").toString() == "mallory@ship.local") {
            ++turnedAway;
            EXPECT_FALSE(r->property("missed").toBool());
            // The turned-away call reused the same Call-ID, so it too must have been given another
            // key.
            EXPECT_NE(r->property("guid").toString(), "shared-id");
        }
    }
    EXPECT_EQ(turnedAway, 1);
    EXPECT_EQ(incomingCount(), 1u);
    // The one count is alice's call, which ended with 487; counting the busy one would give 2.
    EXPECT_EQ(calls->missedCallCounts(), 1u);
}

// An outgoing call: the wake-up message first, to the target's identifier
// (telephones too); no second call while one is in progress; a target
// without a SIP name gives no call; a refused call is an outgoing missed call.
TEST_F(CVXCallManagerTest, OutgoingCallsWakeTheCalleeAndRecordFromRinging) {
    using S = sip::SIPInviteState;
    registerAccount();
    auto tel = calls->targetForTelPhone("08123");
    EXPECT_EQ(tel.type(), kCVXTargetTypeTelephone);
    // A dialled number is placed under the configured SIP server, whereas an incoming telephone
    // call keeps the host of its remote address.
    EXPECT_EQ(tel.identifier(), std::string("08123@") + kSipServer);
    // Nothing stands before the "@", so there is no name to dial. The call is refused before a
    // wake-up message goes out.
    EXPECT_FALSE(calls->makeCallToTarget(CVXInteractionTarget(kCVXTargetTypeUser, "@ship.local")));
    EXPECT_TRUE(channel->sent().empty());

    auto session =
        calls->makeCallToTarget(CVXInteractionTarget(kCVXTargetTypeUser, "dave@ship.local"));
    ASSERT_TRUE(session);
    // The session blocks a second call from the moment it is made, even though enter() has not
    // dialled yet.
    EXPECT_FALSE(calls->makeCallToTarget(tel));
    auto sent = channel->sent();
    ASSERT_EQ(sent.size(), 1u);
    auto wake = std::static_pointer_cast<CVXChatMessage>(sent[0]);
    EXPECT_EQ(wake->peer(), "dave@ship.local");
    EXPECT_EQ(wake->content()->type(), kCVXContentTypeWake);
    EXPECT_TRUE(calls->histories().empty());  // no record before ringing

    session->enter();
    EXPECT_EQ(engine->dialled.back(), std::string("sip:dave@") + kSipServer);
    // The Call-ID first reaches the module with this notice, and it becomes the key of the record.
    notice(7, S::Calling, 0, "out-1");
    ASSERT_TRUE(waitUntil([&] { return record("out-1") != nullptr; }));
    EXPECT_EQ(record("out-1")->property("callType").toInt64(), kCVXCallOutgoing);
    EXPECT_FALSE(record("out-1")->property("missed").toBool());
    // The same code 603 left an incoming call not missed, as it was declined here; on an outgoing
    // call it means the callee refused, and the record turns to missed.
    notice(7, S::Disconnected, 603, "out-1");
    ASSERT_TRUE(waitUntil([&] { return record("out-1")->property("missed").toBool(); }));
    EXPECT_EQ(record("out-1")->property("duration").toUInt64(), 0u);
    // Outgoing missed calls are marked in the record only and leave the counter alone.
    EXPECT_EQ(calls->missedCallCounts(), 0u);

    // Until the phone lets the first call go, the next one would be refused like the attempt
    // above.
    ASSERT_TRUE(waitUntil([&] { return phone->currentSession() == nullptr; }));
    ASSERT_TRUE(calls->makeCallToTarget(tel));
    sent = channel->sent();
    // Two messages for two calls made: the refused attempts in between sent none.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]->peer(), std::string("08123@") + kSipServer);
}

// The history is the logged-in account's: a login reads it anew from that
// account's store, and calls that never reached the phone join its head.
TEST_F(CVXCallManagerTest, TheHistoryIsReadAnewForEachAccount) {
    // The timestamp grows with the key's length, which fixes the order: "c-1" gets 1003 seconds
    // and "c-22" gets 1004, so "c-22" is the newer.
    auto put = [&](const std::string& key, const std::string& who) {
        auto r = CVXExpandoObject::expando();
        r->setProperty("guid", key);
        r->setProperty("identifier", who);
        r->setProperty("type", int64_t{1});
        r->setProperty("timestamp", CVXValue::Date(std::chrono::seconds(1000 + key.size())));
        ASSERT_FALSE(store->storeObject(r, key, kCVXRecordTypeCallHistory).isError());
    };
    put("b-1", "alice@ship.local");
    // The argument is an upper limit; the result is how many records were actually read.
    EXPECT_EQ(calls->fetchNextHistoriesWithCount(20), 1u);
    ASSERT_EQ(calls->histories().size(), 1u);

    // The store is switched before the login is announced, so that anything read from then on
    // comes from carol's records.
    ASSERT_FALSE(store->setStoragerIdentifier("carol").isError());
    container.run(true, "carol@ship.local");
    // The login drops bob's entries but loads none of carol's; those appear only after the fetch
    // below.
    EXPECT_TRUE(calls->histories().empty());
    put("c-1", "dave@ship.local");
    put("c-22", "erin@ship.local");
    EXPECT_EQ(calls->fetchNextHistoriesWithCount(20), 2u);
    auto shown = calls->histories();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->info()->property("guid").toString(), "c-22");  // newest first

    // No timestamp is set, yet the entry must still come out at the head of the list.
    auto unline = CVXExpandoObject::expando();
    unline->setProperty("guid", "c-333");
    unline->setProperty("type", int64_t{1});
    unline->setProperty("identifier", "frank@ship.local");
    calls->updateUnLineCallHistory(unline);
    // The entry may be added after the call returns, so the size is awaited before index 0 is
    // read.
    ASSERT_TRUE(waitUntil([&] { return calls->histories().size() == 3; }));
    EXPECT_EQ(calls->histories()[0]->target().identifier(), "frank@ship.local");
}

TEST_F(CVXCallManagerTest, CounterStatusesAndTelephoneNames) {
    struct Step {
        int64_t status;
        uint64_t expected;
    };
    // The steps build on each other: 1 adds one, 2 takes one away, 0 clears and the unknown 7
    // changes nothing. The count runs 0, 1, 2, 2, 1, 0; the first step shows that taking from zero
    // stays at zero and does not wrap the unsigned value.
    for (Step s : {Step{2, 0}, Step{1, 1}, Step{1, 2}, Step{7, 2}, Step{2, 1}, Step{0, 0}}) {
        calls->storeMissedCallCountsForStatus(s.status);
        EXPECT_EQ(calls->missedCallCounts(), s.expected) << "status " << s.status;
    }
    calls->storeMissedCallCountsForStatus(1);
    // Read past the module to show that the count is written through to the defaults under its
    // key.
    EXPECT_EQ(platform::foundation::UserDefaults::standard()
                  .objectForKey(CVXCallManager::kMissedCallCountsKey)
                  .toUInt64(),
              1u);

    struct Name {
        const char* identifier;
        const char* name;
    };
    // A leading "tel:" or "sip:" is dropped, and so is everything from the "@". Only the scheme's
    // colon counts: "tel:08123:x" keeps its second one and gives "08123:x".
    for (Name n : {Name{"08123@127.0.0.1:5060", "08123"}, Name{"tel:08123:x", "08123:x"},
                   Name{"sip:08123@ship", "08123"}, Name{"08123", "08123"}}) {
        EXPECT_EQ(calls->nameForIdentifier(n.identifier), n.name) << n.identifier;
    }
    EXPECT_TRUE(calls->avatarForIdentifier("08123@x"));
}

}  // namespace
