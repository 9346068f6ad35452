/*
 * Drives the SIP phone and its sessions over a fake engine, with no network: the tests play the
 * library by calling the engine's callbacks with registration and call notices, then look at
 * session states, exit notifications and what the engine was asked to dial or hang up. Call
 * notices may take effect after the callback returns, so the tests wait for a state before sending
 * what depends on it. Registration answers and a direct exit are checked at once. Target addresses
 * are tested as plain values, and the last test holds the engine's start open to see who waits for
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "channels/sip/SIPPhone.h"
#include "channels/sip/SIPSession.h"
#include "tests/channels/sip/fixtures/FakeSIPEngine.h"
#include "tests/support/TestSupport.h"

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using namespace std::chrono_literals;

namespace {

using sipfake::FakeEngine;

// A phone on a fake engine with a notification centre of its own, so exit notices of one test
// never mix with another's. A test registers first, then makes a call and feeds notices for it.
struct Fixture {
    Fixture() {
        center = std::make_shared<NotificationCenter>();
        engine = std::make_shared<FakeEngine>();
        phone = SIPPhone::create(engine, {}, center);
        center->addObserver(SIPSessionExitedNotification, [this](const Notification& n) {
            // The notice can be posted while the test thread polls exitCount(), so both take the
            // mutex around the list.
            std::lock_guard lock(mutex);
            exits.push_back(n.userInfo);
        });
    }
    // Registers account 1 through a 200 answer.
    void registerAccount() {
        phone->registerAtServer("127.0.0.1:5060", SIPTarget("alice", "127.0.0.1:5060"), "pw",
                                nullptr);
        // The fake numbers accounts from 1 in the order they are registered, so this answer fits
        // only the first registration of a fixture; a second one would wait for account 2.
        registration(1, 200);
    }
    void registration(int account, unsigned status) {
        engine->callbacks.onRegState({account, status, status == 200 ? "OK" : "x"});
    }
    // Reports a call the way the library does. `state` is the library's own invite state, not a
    // SIPSessionState: 1 calling, 2 incoming, 3 early, 4 connecting, 5 confirmed, 6 disconnected.
    // So a confirmed call arrives as 5 and becomes session state 3.
    void notice(int callId, unsigned state, unsigned code, const std::string& cid = "cid-1") {
        sip::SIPCallInfo info;
        info.callId = callId;
        info.state = static_cast<sip::SIPInviteState>(state);
        info.lastStatus = code;
        info.lastStatusText = "text";
        info.callIdText = cid;
        engine->callbacks.onCallState(info);
    }
    size_t exitCount() {
        std::lock_guard lock(mutex);
        return exits.size();
    }
    std::shared_ptr<NotificationCenter> center;
    std::shared_ptr<FakeEngine> engine;
    std::shared_ptr<SIPPhone> phone;
    std::mutex mutex;
    std::vector<CVXValue> exits;
};

// Final status codes decide the terminal state; early and connecting notices
// and other calls' notices change nothing.
TEST(SIPSessionTest, DisconnectCodesGiveTheirTerminalStates) {
    struct Case {
        unsigned code;
        SIPSessionState expected;
    };
    // 486 and 487 end the call like a plain 200 does; only 603, 408 and 404 have terminal states
    // of their own.
    for (Case c : {Case{486, SIPSessionStateEnded}, Case{603, SIPSessionStateDeclined},
                   Case{408, SIPSessionStateTimeout}, Case{404, SIPSessionStateNotFound},
                   Case{487, SIPSessionStateEnded}, Case{200, SIPSessionStateEnded}}) {
        SCOPED_TRACE(c.code);
        Fixture f;
        f.registerAccount();
        auto session = f.phone->makeCallToTarget(SIPTarget("bob", "127.0.0.1:5060"));
        ASSERT_TRUE(session);
        // Call 7 is the id the fake gives the dialled call, but the session has no call id until
        // enter() dials, so this notice must not move it.
        f.notice(7, 1, 0);  // before the dial: not this session's yet
        session->enter();
        EXPECT_EQ(f.engine->dialled.back(), "sip:bob@127.0.0.1:5060");
        f.notice(8, 1, 0, "other");  // another call
        f.notice(7, 1, 0);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return session->state() == SIPSessionStateCalling; }));
        EXPECT_EQ(session->guid(), "cid-1");
        f.notice(7, 3, 180);
        f.notice(7, 4, 200);
        // Sent just before the session's own end: were call ids not compared, this 404 would make
        // every case end as NotFound.
        f.notice(8, 6, 404, "other");
        f.notice(7, 6, c.code);
        ASSERT_TRUE(testsupport::waitUntil([&] { return session->state() == c.expected; }));
        // The state and the exit notice are waited for separately, since the new state can be seen
        // before the notice is posted.
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.exitCount() == 1; }));
        // The exit notice speaks of the session's state, never the library's.
        EXPECT_EQ(f.exits[0]["state"].toUInt64(), static_cast<unsigned>(c.expected));
        // `laststate` keeps the raw SIP code beside the mapped state: for 486, `state` is Ended
        // and `laststate` is 486.
        EXPECT_EQ(f.exits[0]["laststate"].toUInt64(), c.code);
        EXPECT_EQ(f.exits[0]["info_call_id"].toString(), "cid-1");
        EXPECT_FALSE(f.phone->currentSession());
        f.notice(7, 5, 200);  // late notices after the end change nothing
        // Nothing happening can't be waited for, so a late notice gets a short time to do its harm
        // before the state and count are checked again.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(session->state(), c.expected);
        EXPECT_EQ(f.exitCount(), 1u);
    }
}

TEST(SIPSessionTest, ExitInEveryState) {
    Fixture f;
    f.registerAccount();
    // State 0: the exit notice with state 0, and the phone lets the session go.
    auto none = f.phone->makeCallToTarget(SIPTarget("bob", "127.0.0.1:5060"));
    ASSERT_TRUE(none);
    // The phone holds one call at a time, and a session counts from its making, even before
    // enter() dials it: the call to carol is refused.
    EXPECT_FALSE(f.phone->makeCallToTarget(SIPTarget("carol", "127.0.0.1:5060")));
    none->exit();
    ASSERT_EQ(f.exitCount(), 1u);
    EXPECT_EQ(f.exits[0]["state"].toUInt64(), 0u);
    EXPECT_FALSE(f.phone->currentSession());

    // States 1, 2, 3 with a call id hang the call up; the notices end it.
    for (unsigned libState : {1u, 2u, 5u}) {
        // Library states 1, 2 and 5 bring the session to states 1, 2 and 3. The incoming session
        // is created directly in state 2 with call id 7; the others dial, and 5 passes through
        // calling first.
        SCOPED_TRACE(libState);
        auto s = libState == 2 ? SIPSession::create(f.phone, SIPTarget("bob", "h"),
                                                    SIPSessionStateIncoming, 7)
                               : f.phone->makeCallToTarget(SIPTarget("bob", "127.0.0.1:5060"));
        ASSERT_TRUE(s);
        if (libState != 2) {
            s->enter();
            f.notice(7, 1, 0);
            if (libState == 5) {
                f.notice(7, 5, 200);
            }
        }
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return s->state() == (libState == 5 ? 3u : libState); }));
        // The fake's list grows over the passes, so each one checks for a single hangup more than
        // before.
        size_t hangups = f.engine->hungUp.size();
        s->exit();
        EXPECT_EQ(f.engine->hungUp.size(), hangups + 1);
        size_t exits = f.exitCount();
        // A 603 on the incoming call stands for its refusal and gives Declined; the 200 on the
        // other two gives Ended.
        f.notice(7, 6, libState == 2 ? 603 : 200);
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.exitCount() == exits + 1; }));
        SIPSessionState ended = libState == 2 ? SIPSessionStateDeclined : SIPSessionStateEnded;
        EXPECT_EQ(s->state(), ended);
        EXPECT_EQ(f.exits.back()["state"].toUInt64(), static_cast<unsigned>(ended));
        // A terminal session answers exit with its notice again, same state.
        exits = f.exitCount();
        s->exit();
        ASSERT_EQ(f.exitCount(), exits + 1);
        EXPECT_EQ(f.exits.back()["state"].toUInt64(), static_cast<unsigned>(ended));
    }

    // Without a call id, states 1 to 3 do nothing on exit.
    auto orphan = SIPSession::create(f.phone, SIPTarget("x", "h"), SIPSessionStateIncoming);
    size_t hangups = f.engine->hungUp.size();
    size_t exits = f.exitCount();
    orphan->exit();
    orphan->enter();
    EXPECT_EQ(f.engine->hungUp.size(), hangups);
    EXPECT_EQ(f.exitCount(), exits);
}

// A state lasts from its own start to the start of the next state reached. Each advance waits
// until the notice before it has taken effect; moved too early, the 5 s of calling could be
// counted to state 0, giving 7 instead of 2.
TEST(SIPSessionTest, DurationsFollowTheStartOfTheNextState) {
    testsupport::ScopedVirtualClock clock;
    Fixture f;
    f.registerAccount();
    auto s = f.phone->makeCallToTarget(SIPTarget("bob", "127.0.0.1:5060"));
    s->enter();
    clock->advance(2s);
    f.notice(7, 1, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return s->state() == 1u; }));
    clock->advance(5s);
    f.notice(7, 5, 200);
    ASSERT_TRUE(testsupport::waitUntil([&] { return s->state() == 3u; }));
    // Durations are whole seconds, cut and not rounded: 90.9 s gives 90.
    clock->advance(90900ms);
    EXPECT_EQ(s->durationForCurrentState(), 90u);
    f.notice(7, 6, 200);
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.exitCount() == 1; }));
    // A minute after the end must not lengthen the confirmed state, which still reads 90 below.
    // State 2 was never entered and gives 0, while state 4 gives kNoDuration.
    clock->advance(60s);
    EXPECT_EQ(s->durationForState(0), 2u);
    EXPECT_EQ(s->durationForState(1), 5u);
    EXPECT_EQ(s->durationForState(3), 90u);
    EXPECT_EQ(s->durationForState(2), 0u);
    EXPECT_EQ(s->durationForState(4), SIPSession::kNoDuration);
    EXPECT_EQ(s->durationForState(9), 0u);
}

// Whatever a dialled text holds, it stays inside the user part of the URI.
TEST(SIPTargetTest, AddressesAreEscapedOrRefused) {
    struct Case {
        SIPTarget target;
        std::optional<std::string> uri;
    };
    // In the name, characters with a meaning in a URI are escaped (`;` to %3B, `@` to %40), while
    // `+`, `=` and an escape already there stay: %C3 does not become %25C3. The domain is never
    // escaped but refused whole, with no URI, for a parameter, a port above 65535 or a line break.
    const Case cases[] = {
        {SIPTarget("alice", "sip.ship:5060"), "sip:alice@sip.ship:5060"},
        {SIPTarget("+86 138", "10.0.0.1"), "sip:+86%20138@10.0.0.1"},
        {SIPTarget("bob;transport=tcp", "h"), "sip:bob%3Btransport=tcp@h"},
        {SIPTarget("bob?Route=<sip:evil>", "h"), "sip:bob%3FRoute=%3Csip%3Aevil%3E@h"},
        {SIPTarget("a@b", "h"), "sip:a%40b@h"},
        {SIPTarget("caf%C3%A9", "h"), "sip:caf%C3%A9@h"},
        {SIPTarget("bob", "h;lr"), std::nullopt},
        {SIPTarget("bob", "h:99999"), std::nullopt},
        {SIPTarget("bob", "h>\r\nX: y"), std::nullopt},
        {SIPTarget("", "h"), std::nullopt},
        {SIPTarget("bob", "[::1]:5060"), "sip:bob@[::1]:5060"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.target.uri(), c.uri) << c.target.address();
    }
    auto t = SIPTarget::fromAddress("alice@sip.ship");
    EXPECT_EQ(t.name(), "alice");
    EXPECT_EQ(t.domain(), "sip.ship");
    EXPECT_EQ(t.address(), "alice@sip.ship");
    // Text without an `@` is taken as a domain. With two, the domain is what stands between them,
    // so `a@b@c` gives `b`.
    EXPECT_EQ(SIPTarget::fromAddress("sip.ship").domain(), "sip.ship");
    EXPECT_EQ(SIPTarget::fromAddress("a@b@c").domain(), "b");
}

// The pending callback is answered once, by its own account, and a newer
// registration or an unregistration fails the older one.
TEST(SIPPhoneTest, RegistrationCallbackIsAnsweredOnceByItsOwnAccount) {
    Fixture f;
    std::vector<std::pair<int, bool>> answers;
    // Notes which registration was answered and whether it failed: (1, true) means the first one
    // failed. The list has no lock and is read right after each call, so answers must come before
    // the call or notice returns.
    auto cb = [&](int n) {
        return [&answers, n](bool failed, const std::string&) { answers.emplace_back(n, failed); };
    };
    f.phone->registerAtServer("127.0.0.1:5060", SIPTarget("alice", "127.0.0.1:5060"), "pw", cb(1));
    EXPECT_EQ(f.engine->lastAccount.realm, "*");
    EXPECT_EQ(f.engine->lastAccount.id, "sip:alice@127.0.0.1:5060");
    f.phone->registerAtServer("127.0.0.1:5060", SIPTarget("alice", "127.0.0.1:5060"), "pw", cb(2));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(1, true));  // replaced
    auto reg = [&](int acc, unsigned status) { f.registration(acc, status); };
    reg(1, 200);  // the old account's notice answers nothing
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(f.phone->identifier());
    // The second 200, as a refreshed registration would bring, finds the callback already used and
    // adds no answer.
    reg(2, 200);
    reg(2, 200);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::make_pair(2, false));
    EXPECT_EQ(f.phone->identifier(), 2);

    // A server that makes no valid address fails its callback before registerAtServer returns,
    // with no notice from the engine.
    f.phone->registerAtServer("bad host", SIPTarget("alice", "bad host"), "pw", cb(3));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], std::make_pair(3, true));
    f.phone->registerAtServer("127.0.0.1:5060", SIPTarget("alice", "127.0.0.1:5060"), "pw", cb(4));
    f.phone->unregisterFromServer();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3], std::make_pair(4, true));
    EXPECT_FALSE(f.phone->identifier());
}

}  // namespace

// A phone that starts in the background returns before its engine has
// started, on a thread that is not the caller's; whatever needs the engine
// (a registration) waits for the start and then goes through.
TEST(SIPPhoneTest, ABackgroundStartLeavesTheCallerFreeAndTheEngineWaitsForIt) {
    auto center = std::make_shared<NotificationCenter>();
    auto engine = std::make_shared<FakeEngine>();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<std::thread::id> starter;
    // Must be set before the phone is created, which is what starts the engine. The hook reports
    // its thread, then blocks on the gate; a start on the caller's thread would therefore hang
    // create() for good.
    engine->onStart = [gate, &starter] {
        starter.set_value(std::this_thread::get_id());
        gate.wait();
    };
    SIPPhoneSettings settings;
    settings.start = SIPPhoneSettings::Start::InBackground;
    auto phone = SIPPhone::create(engine, settings, center);
    // get() waits until the start has really begun, so the registration below meets an engine that
    // is starting, not one still to be started.
    EXPECT_NE(starter.get_future().get(), std::this_thread::get_id());

    std::atomic<bool> registered{false};
    // The registration blocks until the gate opens, and this test's thread is the one that opens
    // it, so the call needs a thread of its own.
    std::thread caller([&] {
        phone->registerAtServer("127.0.0.1:5060", SIPTarget("alice", "127.0.0.1:5060"), "pw",
                                nullptr);
        registered = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(registered.load());  // still starting
    release.set_value();
    // Joined only after the release, or both threads would wait for ever; the join also makes the
    // account written by the other thread visible to the checks below.
    caller.join();
    EXPECT_EQ(engine->lastAccount.id, "sip:alice@127.0.0.1:5060");
    EXPECT_TRUE(engine->callbacks.onRegState != nullptr);
}
