/*
 * Checks when XMPPReconnect brings a lost stream back and when it must leave it alone. A Session
 * ties together one stream, a Counter of its callbacks and the reconnecting object, with delays
 * short enough to wait out. The first test stops and restarts a Prosody server and expects a
 * second login; the second ends streams by a conflict and by request and expects none. Since the
 * second has to prove that nothing happens, it sleeps past the longest delay before counting.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "channels/xmpp/XMPPReconnect.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

// The counts are atomic because the test thread polls them while the delegate's queue raises them.
// The error list is no atomic and needs the mutex on both sides.
class Counter : public XMPPStreamDelegate {
public:
    void xmppStreamDidAuthenticate(XMPPStream&) override { ++authenticated; }
    void xmppStreamDidDisconnect(XMPPStream&, const std::string&) override { ++disconnected; }
    void xmppStreamDidReceiveError(XMPPStream&, XMPPElementPtr e) override {
        std::lock_guard lock(mutex);
        errors.push_back(e);
    }
    std::atomic<int> authenticated{0};
    std::atomic<int> disconnected{0};
    std::mutex mutex;
    std::vector<XMPPElementPtr> errors;
};

struct Session {
    std::shared_ptr<XMPPStream> stream = XMPPStream::create();
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<XMPPReconnect> reconnect = XMPPReconnect::create();

    Session(const testsupport::ProsodyServer& server, const std::string& user) {
        // The fixed resource gives two sessions of one user the same full address, which the
        // conflict test relies on.
        stream->setMyJID(XMPPJID::make(user, testsupport::ProsodyServer::kDomain, "phone"));
        stream->setHostName("127.0.0.1");
        stream->setHostPort(server.port());
        stream->setCAFile(server.caFile());
        stream->addDelegate(counter, platform::dispatch::Queue::createSerial("test.counter"));
        // The first wait is 100 ms and the longest 400 ms, so the sleeps in the tests are long
        // enough for several attempts.
        reconnect->setReconnectDelay(100ms, 400ms);
        reconnect->activate(stream);
    }
    // The destructor's body runs before the members are released, so reconnecting is off before
    // the stream goes.
    ~Session() { reconnect->deactivate(); }
};

class XMPPReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(server.addUser("alice", "pw"));
    }
    // A new server for each test, since one of them stops it in the middle.
    testsupport::ProsodyServer server;
};

TEST_F(XMPPReconnectTest, SurvivesAServerRestart) {
    Session s(server, "alice");
    ASSERT_TRUE(s.stream->connect("pw", 10s));
    ASSERT_TRUE(waitUntil([&] { return s.counter->authenticated == 1; }));

    server.stop();
    // At least one rather than exactly one, because an attempt that fails while the server is down
    // may be reported as a disconnect too.
    ASSERT_TRUE(waitUntil([&] { return s.counter->disconnected >= 1; }));
    std::this_thread::sleep_for(500ms);  // some attempts fail while the server is down
    ASSERT_TRUE(server.start());
    // The test gave the password once, to connect. This second login is started by XMPPReconnect.
    ASSERT_TRUE(waitUntil([&] { return s.counter->authenticated == 2; }, 15s));
    EXPECT_TRUE(s.stream->isConnected());
}

TEST_F(XMPPReconnectTest, NeverAfterAConflictOrARequestedDisconnect) {
    Session first(server, "alice");
    ASSERT_TRUE(first.stream->connect("pw", 10s));
    ASSERT_TRUE(waitUntil([&] { return first.counter->authenticated == 1; }));

    // The same address logs in elsewhere: the server ends the first stream with "conflict".
    Session second(server, "alice");
    // Reconnecting is switched off here so that only the first stream could react to the conflict.
    second.reconnect->deactivate();
    ASSERT_TRUE(second.stream->connect("pw", 10s));
    ASSERT_TRUE(waitUntil([&] { return first.counter->disconnected == 1; }));
    {
        std::lock_guard lock(first.counter->mutex);
        ASSERT_EQ(first.counter->errors.size(), 1u);
        EXPECT_TRUE(first.counter->errors[0]->firstChild("conflict",
                                                         "urn:ietf:params:xml:ns:xmpp-streams"));
    }

    ASSERT_TRUE(waitUntil([&] { return second.counter->authenticated == 1; }));
    // Switched on again while logged in: without this the requested disconnect below would show
    // nothing about reconnecting.
    second.reconnect->activate(second.stream);
    second.stream->disconnectAfterSending();
    ASSERT_TRUE(waitUntil([&] { return second.counter->disconnected == 1; }));

    std::this_thread::sleep_for(800ms);  // twice the longest delay
    // Still one login each: neither stream made another during the wait.
    EXPECT_EQ(first.counter->authenticated, 1);
    EXPECT_FALSE(first.stream->isConnected());
    EXPECT_EQ(second.counter->authenticated, 1);
    EXPECT_FALSE(second.stream->isConnected());
}

}  // namespace
