/*
 * Drives XMPPStream against a Prosody server shared by a fixture, Prosody servers that single
 * tests freeze or kill, and a fake server that pushes chosen bytes. Callbacks land on a serial
 * queue in a Recorder, and the test thread polls copies of its events through waitFor before it
 * checks them. The tests settle which report an element ends in, sent or failed, what is written
 * again after a reconnect and in which order, and that a received stanza counts as handled only
 * once the holds on it have ended.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "channels/xmpp/XMPPReconnect.h"
#include "channels/xmpp/XMPPStream.h"
#include "tests/support/FakeXMPPServer.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

// Turns callbacks into a list of named events in the order they came. The stream's queue appends
// and the test thread reads, both under mutex_.
class Recorder : public XMPPStreamDelegate {
public:
    // element is null for events that carry none, and error is filled only for a disconnect and
    // for a failed message.
    struct Event {
        std::string kind;
        XMPPElementPtr element;
        std::string error;
    };

    void xmppStreamDidConnect(XMPPStream&) override { add("connect"); }
    void xmppStreamDidAuthenticate(XMPPStream&) override { add("authenticate"); }
    void xmppStreamDidNotAuthenticate(XMPPStream&, XMPPElementPtr e) override {
        add("notAuthenticate", e);
    }
    void xmppStreamConnectDidTimeout(XMPPStream&) override { add("timeout"); }
    void xmppStreamDidDisconnect(XMPPStream&, const std::string& error) override {
        add("disconnect", nullptr, error);
    }
    void xmppStreamDidReceiveError(XMPPStream&, XMPPElementPtr e) override {
        add("streamError", e);
    }
    void xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr e) override { add("message", e); }
    void xmppStreamDidReceivePresence(XMPPStream&, XMPPElementPtr e) override {
        add("presence", e);
    }
    // The return value tells the stream whether somebody took care of the IQ. Only replies are
    // claimed here, so a request of type get is left for the stream to answer; an IQ without a
    // type matches neither word and is left as well.
    bool xmppStreamDidReceiveIQ(XMPPStream&, XMPPElementPtr e) override {
        add("iq", e);
        auto type = e->attribute("type");
        return handleIQResults && (type == "result" || type == "error");
    }
    void xmppStreamDidSendMessage(XMPPStream&, XMPPElementPtr e) override { add("sentMessage", e); }
    void xmppStreamDidSendIQ(XMPPStream&, XMPPElementPtr e) override { add("sentIQ", e); }
    void xmppStreamDidFailToSendMessage(XMPPStream&, XMPPElementPtr e,
                                        const std::string& error) override {
        add("failedMessage", e, error);
    }

    // The list is copied under the lock, but the elements in it are the very ones the callback
    // received, so tests can compare them by pointer.
    std::vector<Event> events(const std::string& kind) {
        std::lock_guard lock(mutex_);
        std::vector<Event> out;
        for (const auto& e : events_) {
            if (e.kind == kind) {
                out.push_back(e);
            }
        }
        return out;
    }
    // The order across all kinds, for tests that care about what came before what.
    std::vector<std::string> kinds() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            out.push_back(e.kind);
        }
        return out;
    }
    // count is the total since the recorder was made, not what arrives from now on. After one
    // failed message, waiting for the next means asking for 2.
    bool waitFor(const std::string& kind, size_t count = 1,
                 std::chrono::milliseconds timeout = 30s) {
        return waitUntil([&] { return events(kind).size() >= count; }, timeout);
    }

    // A plain bool read on the delegate's queue, so it is set before the stream connects.
    bool handleIQResults = true;

private:
    void add(std::string kind, XMPPElementPtr e = nullptr, std::string error = {}) {
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(kind), std::move(e), std::move(error)});
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// A delegate that says it wants no message callbacks gets none, and all others.
class MessagelessRecorder : public Recorder {
public:
    bool wantsMessages() const override { return false; }
};

// A stream ready to connect to the given server, with its recorder attached. The default resource
// makes full addresses such as alice@localhost/phone, which the tests write out as receivers.
struct Client {
    std::shared_ptr<XMPPStream> stream = XMPPStream::create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Kept as a member so that a test can put a second delegate on the same serial queue and rely
    // on the two taking turns.
    platform::dispatch::QueuePtr queue = platform::dispatch::Queue::createSerial("test.xmpp");

    Client(const testsupport::ProsodyServer& server, const std::string& user,
           const std::string& resource = "phone") {
        stream->setMyJID(XMPPJID::make(user, testsupport::ProsodyServer::kDomain, resource));
        stream->setHostName("127.0.0.1");
        stream->setHostPort(server.port());
        stream->setCAFile(server.caFile());
        stream->addDelegate(recorder, queue);
    }
};

class XMPPStreamProsodyTest : public ::testing::Test {
protected:
    // One server serves all tests of the suite, so accounts and whatever it stores outlast a
    // single test. The test that counts stored messages adds an account of its own for that
    // reason.
    static void SetUpTestSuite() {
        server_ = new testsupport::ProsodyServer();
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(server_->addUser("alice", "alice-pw"));
        ASSERT_TRUE(server_->addUser("bob", "bob-pw"));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static testsupport::ProsodyServer* server_;
};
testsupport::ProsodyServer* XMPPStreamProsodyTest::server_ = nullptr;

TEST_F(XMPPStreamProsodyTest, TwoUsersExchangeMessagesWithExtensionsAndGetTheRoster) {
    Client alice(*server_, "alice");
    Client bob(*server_, "bob");
    // The quiet delegates are added before connecting, so they see the session from its first
    // event.
    auto aliceQuiet = std::make_shared<MessagelessRecorder>();
    auto bobQuiet = std::make_shared<MessagelessRecorder>();
    alice.stream->addDelegate(aliceQuiet, alice.queue);
    bob.stream->addDelegate(bobQuiet, bob.queue);
    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(bob.stream->connect("bob-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("authenticate"));
    ASSERT_TRUE(bob.recorder->waitFor("authenticate"));
    // An exact list: connect comes before authenticate, once each, and nothing else is reported
    // during login.
    EXPECT_EQ(alice.recorder->kinds(), (std::vector<std::string>{"connect", "authenticate"}));
    EXPECT_TRUE(alice.stream->isConnected());
    EXPECT_FALSE(alice.stream->connect("alice-pw", 30s));  // already connected

    auto message =
        XMPPElement::parse(
            "<message xmlns='jabber:client' type='chat' to='bob@localhost/phone'>"
            "<body>你好 &lt;ship&gt; &amp; 🚢</body>"
            "<x xmlns='urn:corvex:test' kind='extension'><item k='v&quot;'>内容</item></x>"
            "<identifier>guid-1</identifier></message>")
            .element;
    ASSERT_TRUE(message);
    alice.stream->sendElement(message);
    ASSERT_TRUE(bob.recorder->waitFor("message"));
    auto received = bob.recorder->events("message")[0].element;
    EXPECT_EQ(received->childText("body"), "你好 <ship> & 🚢");
    auto ext = received->firstChild("x", "urn:corvex:test");
    ASSERT_TRUE(ext);
    // The namespace is no attribute; the attribute beside it is kept.
    EXPECT_EQ(ext->attributes(), (std::vector<XMPPElement::Attribute>{{"kind", "extension"}}));
    EXPECT_EQ(ext->firstChild("item")->attribute("k"), "v\"");
    EXPECT_EQ(ext->firstChild("item")->text(), "内容");
    EXPECT_EQ(received->attribute("from"), "alice@localhost/phone");
    ASSERT_TRUE(alice.recorder->waitFor("sentMessage"));
    // Pointer equality: the report carries the object passed to sendElement, not a copy, so a
    // caller can recognise its own message.
    EXPECT_EQ(alice.recorder->events("sentMessage")[0].element, message);  // as handed over

    auto rosterGet = XMPPElement::make("iq");
    // A fresh id lets the loop below pick out the answer to this request among other IQs the
    // server may send.
    std::string id = XMPPStream::generateUUID();
    rosterGet->setAttribute("type", "get");
    rosterGet->setAttribute("id", id);
    rosterGet->addChild(XMPPElement::make("query", "jabber:iq:roster"));
    alice.stream->sendElement(rosterGet);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& e : alice.recorder->events("iq")) {
            if (e.element->attribute("id") == id) {
                return e.element->attribute("type") == "result" &&
                       e.element->firstChild("query", "jabber:iq:roster") != nullptr;
            }
        }
        return false;
    }));
    ASSERT_TRUE(alice.recorder->waitFor("sentIQ"));  // its report may trail the reply
    EXPECT_EQ(alice.recorder->events("sentIQ").size(), 1u);
    // The quiet delegates run on the same queues, so they have had their turn.
    ASSERT_TRUE(aliceQuiet->waitFor("sentIQ"));
    // alice did send a message, yet sentMessage is absent here: declining messages covers the
    // reports about sent ones as well as received ones.
    EXPECT_EQ(aliceQuiet->kinds(),
              (std::vector<std::string>{"connect", "authenticate", "iq", "sentIQ"}));
    EXPECT_TRUE(bobQuiet->events("message").empty());
    EXPECT_EQ(bobQuiet->events("authenticate").size(), 1u);

    alice.stream->disconnectAfterSending();
    ASSERT_TRUE(alice.recorder->waitFor("disconnect"));
    // A disconnect that was asked for carries an empty error, which sets it apart from a lost or
    // refused connection.
    EXPECT_EQ(alice.recorder->events("disconnect")[0].error, "");
    EXPECT_FALSE(alice.stream->isConnected());
    bob.stream->disconnectAfterSending();
    ASSERT_TRUE(bob.recorder->waitFor("disconnect"));
}

TEST_F(XMPPStreamProsodyTest, IQNobodyHandledIsAnsweredServiceUnavailable) {
    Client alice(*server_, "alice");
    Client bob(*server_, "bob");
    // With this off, Bob's recorder claims no IQ of any type.
    bob.recorder->handleIQResults = false;
    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(bob.stream->connect("bob-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("authenticate"));
    ASSERT_TRUE(bob.recorder->waitFor("authenticate"));

    auto ask = XMPPElement::make("iq");
    ask->setAttribute("type", "get");
    ask->setAttribute("id", "q1");
    ask->setAttribute("to", "bob@localhost/phone");
    ask->addChild(XMPPElement::make("query", "urn:corvex:unknown"));
    alice.stream->sendElement(ask);
    // Bob's delegate is still shown the request; the stream's own answer comes only because the
    // delegate returned false.
    ASSERT_TRUE(bob.recorder->waitFor("iq"));
    // The answer is recognised by three things together: the id of the request, an error child
    // with the service-unavailable condition in the stanza error namespace, and the type error.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& e : alice.recorder->events("iq")) {
            auto error = e.element->firstChild("error");
            if (e.element->attribute("id") == "q1" && error &&
                error->firstChild("service-unavailable", "urn:ietf:params:xml:ns:xmpp-stanzas")) {
                return e.element->attribute("type") == "error";
            }
        }
        return false;
    }));
}

TEST_F(XMPPStreamProsodyTest, RefusedPasswordIsReportedAsNotAuthenticated) {
    Client alice(*server_, "alice");
    // Even with a wrong password this is true, since it only says that the attempt has begun.
    ASSERT_TRUE(alice.stream->connect("wrong", 10s));
    // Waiting for the disconnect, the last event of the attempt, means that the earlier ones are
    // already recorded when they are counted.
    ASSERT_TRUE(alice.recorder->waitFor("disconnect"));
    auto refused = alice.recorder->events("notAuthenticate");
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_TRUE(refused[0].element);
    EXPECT_TRUE(refused[0].element->firstChild("not-authorized"));
    // The server was reached, yet connect is not reported for a login that was refused.
    EXPECT_TRUE(alice.recorder->events("connect").empty());
    EXPECT_TRUE(alice.recorder->events("authenticate").empty());
    EXPECT_FALSE(alice.stream->isConnected());
}

TEST_F(XMPPStreamProsodyTest, ServerCertificateMustVerify) {
    Client alice(*server_, "alice");
    alice.stream->setCAFile("");  // the system's trust store does not know the test CA
    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("disconnect"));
    // Neither outcome of a login is reported, because the attempt ends at the certificate, before
    // the password is judged.
    EXPECT_TRUE(alice.recorder->events("authenticate").empty());
    EXPECT_TRUE(alice.recorder->events("notAuthenticate").empty());
    // The reason names the certificate, not a socket error number.
    EXPECT_NE(alice.recorder->events("disconnect")[0].error.find("certificate"), std::string::npos)
        << alice.recorder->events("disconnect")[0].error;
}

TEST_F(XMPPStreamProsodyTest, ElementsEndInExactlyOneReport) {
    Client alice(*server_, "alice");
    auto early = XMPPElement::make("message");
    // The stream has not been connected yet and nothing will reconnect it, so the message fails
    // instead of waiting for a session.
    alice.stream->sendElement(early);
    ASSERT_TRUE(alice.recorder->waitFor("failedMessage"));
    EXPECT_EQ(alice.recorder->events("failedMessage")[0].element, early);

    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("authenticate"));
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        auto m = XMPPElement::make("message");
        m->setAttribute("to", "alice@localhost/phone");
        m->addChild(XMPPElement::make("body"));
        m->firstChild("body")->setText(std::to_string(i));
        alice.stream->sendElement(m);
    }
    // Called right behind the burst, while much of it may still be waiting to be written.
    alice.stream->disconnectAfterSending();
    ASSERT_TRUE(alice.recorder->waitFor("disconnect"));
    // The 200 messages and the early one make 201 reports, sent and failed together. A message
    // without a report would leave the sum short, and one reported twice would push it over.
    ASSERT_TRUE(waitUntil([&] {
        return alice.recorder->events("sentMessage").size() +
                   alice.recorder->events("failedMessage").size() ==
               kCount + 1;
    }));
    // Disconnecting after sending writes everything first.
    EXPECT_EQ(alice.recorder->events("sentMessage").size(), static_cast<size_t>(kCount));
}

// User and system time of the whole process, so the stream's own threads are included. Seconds and
// microseconds are kept apart by the system: 1 s and 250000 us give 1.25.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Builds a chat message without an id or a namespace; a test that needs an id adds it afterwards.
XMPPElementPtr chat(const std::string& to, const std::string& body) {
    auto m = XMPPElement::make("message");
    m->setAttribute("to", to);
    m->setAttribute("type", "chat");
    auto b = XMPPElement::make("body");
    b->setText(body);
    m->addChild(b);
    return m;
}

TEST_F(XMPPStreamProsodyTest, AnIdleConnectionSleepsAndALargeStanzaIsNotLeftInTheTLSBuffer) {
    Client alice(*server_, "alice");
    Client bob(*server_, "bob");
    // No keep-alive: nothing but the server's input may wake bob's loop.
    alice.stream->setKeepAliveInterval(0ms);
    bob.stream->setKeepAliveInterval(0ms);
    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(bob.stream->connect("bob-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("authenticate"));
    ASSERT_TRUE(bob.recorder->waitFor("authenticate"));

    // Two connected clients and nothing to do: the process stays (nearly) asleep.
    std::this_thread::sleep_for(100ms);
    double before = processCpuSeconds();
    std::this_thread::sleep_for(1s);
    // At most 0.02 s of processor time during 1 s. A loop that kept polling instead of sleeping
    // would use a large part of that second.
    EXPECT_LT(processCpuSeconds() - before, 0.02);

    // Larger than several TLS records: the last one's rest sits in the TLS
    // layer's memory, where waiting on the socket does not see it.
    for (size_t size : {20'000u, 70'000u, 150'000u}) {
        // A TLS record holds at most 16384 bytes, so 20000 characters need at least two records
        // and 150000 at least ten.
        std::string body(size, 'x');
        // The size stands at the very end, so the comparison also shows whether the last bytes
        // arrived and belong to this round.
        body += std::to_string(size);
        alice.stream->sendElement(chat("bob@localhost/phone", body));
        ASSERT_TRUE(bob.recorder->waitFor("message", bob.recorder->events("message").size() + 1))
            << size;
        EXPECT_EQ(bob.recorder->events("message").back().element->childText("body"), body);
    }
}

// A message larger than the server takes fails at once and is never
// written. One the server closes the stream on (here the stream is told the
// server takes more than it does) is written twice at most, then fails;
// the messages behind it, and one handed over while the stream reconnects,
// reach the peer. A message to nobody comes back from the server and fails.
TEST_F(XMPPStreamProsodyTest, OversizedAndBouncedMessagesFailAndWhatFollowsArrives) {
    Client alice(*server_, "alice");
    Client bob(*server_, "bob");
    auto reconnect = XMPPReconnect::create();
    // First and longest delay are equal, so each new attempt comes after the same 300 ms.
    reconnect->setReconnectDelay(300ms, 300ms);
    reconnect->activate(alice.stream);
    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(bob.stream->connect("bob-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("authenticate"));
    ASSERT_TRUE(bob.recorder->waitFor("authenticate"));
    // 307200 bytes: too large for the stream's limit at first, below the 1048576 set later, and
    // more than the server takes in both cases.
    const std::string big(300 * 1024, 'x');

    auto start = std::chrono::steady_clock::now();
    auto oversized = chat("bob@localhost/phone", big);
    alice.stream->sendElement(oversized);
    ASSERT_TRUE(alice.recorder->waitFor("failedMessage"));
    // The bound shows that the stream refuses by itself and does not wait for an answer or a
    // report limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(alice.recorder->events("failedMessage")[0].element, oversized);
    EXPECT_NE(alice.recorder->events("failedMessage")[0].error.find("too large"),
              std::string::npos);

    auto bounced = chat("nobody@localhost", "anyone?");
    // The server's error reply repeats the id of the message it turns down.
    bounced->setAttribute("id", "m-nobody");
    alice.stream->sendElement(bounced);
    ASSERT_TRUE(alice.recorder->waitFor("failedMessage", 2, 5s));
    EXPECT_EQ(alice.recorder->events("failedMessage")[1].element, bounced);
    // The bounced message did reach the server, but it must not be reported as sent in addition to
    // failed.
    EXPECT_TRUE(alice.recorder->events("sentMessage").empty());

    // From here the stream lets the big message through and the server has to refuse it by closing
    // the connection.
    alice.stream->setStanzaSizeLimit(1024 * 1024);
    auto refused = chat("bob@localhost/phone", big);
    alice.stream->sendElement(refused);
    // Handed over straight behind the refused one, so it is lost with the same connection and has
    // to be written again on a later one.
    alice.stream->sendElement(chat("bob@localhost/phone", "behind it"));
    ASSERT_TRUE(alice.recorder->waitFor("disconnect", 1, 10s));
    // With reconnecting active the stream keeps this message for the next session, unlike one
    // given to a stream that was not connected before.
    alice.stream->sendElement(chat("bob@localhost/phone", "while away"));
    // The third failure in all, after the oversized and the bounced message.
    ASSERT_TRUE(alice.recorder->waitFor("failedMessage", 3, 20s));
    EXPECT_EQ(alice.recorder->events("failedMessage")[2].element, refused);
    ASSERT_TRUE(bob.recorder->waitFor("message", 2, 20s));
    std::vector<std::string> bodies;
    for (const auto& e : bob.recorder->events("message")) {
        bodies.push_back(e.element->childText("body").value_or(""));
    }
    // The refused message is absent and the two others keep the order in which they were handed
    // over.
    EXPECT_EQ(bodies, (std::vector<std::string>{"behind it", "while away"}));
    ASSERT_TRUE(alice.recorder->waitFor("sentMessage", 2, 5s));
    // The first connection, the one that wrote the refused message again,
    // and the one that delivered the rest.
    EXPECT_EQ(alice.recorder->events("authenticate").size(), 3u);
    reconnect->deactivate();
}

// A delegate that keeps the hold of every message whose body begins with
// "keep", as a store does until the message is saved.
class Keeper : public Recorder {
public:
    void xmppStreamDidReceiveMessageHeld(XMPPStream& s, XMPPElementPtr e,
                                         const XMPPHandledHold& hold) override {
        // The hold is stored before the message is recorded below. A test that has seen the
        // message through waitFor can therefore count on the hold being kept.
        if (e->childText("body").value_or("").starts_with("keep")) {
            std::lock_guard lock(mutex_);
            holds_.push_back(hold);
        }
        // Recorder does not override this, so the call goes to the base class, and the "message"
        // events that tests wait for on a keeper come by way of it. The lock above has been
        // released by then.
        Recorder::xmppStreamDidReceiveMessageHeld(s, std::move(e), hold);
    }
    // Called from the test thread while the queue may still be adding holds, hence the lock.
    // Dropping the stored holds is what ends them.
    void letGo() {
        std::lock_guard lock(mutex_);
        holds_.clear();
    }

private:
    // Separate from the mutex of Recorder, which is private to that class and guards only its
    // events.
    std::mutex mutex_;
    std::vector<XMPPHandledHold> holds_;
};

// Waits until the server has read everything the client wrote so far: it
// answers a ping written now only after that.
bool serverHasRead(Client& client, const std::string& id) {
    // The id must be new for this client: events stay recorded, so a repeated id would match the
    // old answer at once.
    auto ping = XMPPElement::make("iq");
    ping->setAttribute("type", "get");
    ping->setAttribute("id", id);
    ping->setAttribute("to", testsupport::ProsodyServer::kDomain);
    ping->addChild(XMPPElement::make("ping", "urn:xmpp:ping"));
    client.stream->sendElement(ping);
    return waitUntil([&] {
        for (const auto& e : client.recorder->events("iq")) {
            // The type is not looked at, since an error reply proves just as well that the server
            // has read this far.
            if (e.element->attribute("id") == id) {
                return true;
            }
        }
        return false;
    });
}

// Sends the session's first presence, after which the server hands over
// what it kept for the account, and waits until it has.
bool announce(Client& client) {
    // A presence without a type says that the session is available, which is what makes the server
    // deliver stored messages.
    client.stream->sendElement(XMPPElement::make("presence"));
    // The id is fixed, so this works once for each client.
    return serverHasRead(client, "after-presence");
}

// A message without a body gives an empty string, so the list is as long as the number of
// messages.
std::vector<std::string> bodiesOf(Recorder& recorder) {
    std::vector<std::string> bodies;
    for (const auto& e : recorder.events("message")) {
        bodies.push_back(e.element->childText("body").value_or(""));
    }
    return bodies;
}

// The server keeps what it sends until the receiver says it is handled: the
// messages whose holds had not ended when the session closed reach the next
// session (and so does what came after the first of them, since the count
// is in order), and those handled before it (and the stanzas between them)
// do not.
TEST_F(XMPPStreamProsodyTest, MessagesStillHeldWhenTheSessionEndsReachTheNextOne) {
    // An account used by this test alone, so no message left over from another test can appear in
    // the lists below.
    ASSERT_TRUE(server_->addUser("dora", "dora-pw"));
    Client alice(*server_, "alice");
    Client dora(*server_, "dora");
    auto keeper = std::make_shared<Keeper>();
    // Recorder and keeper both receive each message. One delegate keeping its hold is enough to
    // leave the message unhandled.
    dora.stream->addDelegate(keeper, dora.queue);
    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(dora.stream->connect("dora-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("authenticate"));
    ASSERT_TRUE(dora.recorder->waitFor("authenticate"));
    // The server keeps only what it routes after reading the request for
    // stream management, which goes out as the session starts: on a busy
    // machine alice's burst could otherwise reach the server before it.
    ASSERT_TRUE(serverHasRead(dora, "after-enable"));

    // A request placed between two messages, to show that other stanzas take their place in the
    // handled count too.
    auto ask = XMPPElement::make("iq");
    ask->setAttribute("type", "get");
    ask->setAttribute("id", "between");
    ask->setAttribute("to", "dora@localhost/phone");
    ask->addChild(XMPPElement::make("query", "urn:corvex:unknown"));
    alice.stream->sendElement(chat("dora@localhost/phone", "one"));
    alice.stream->sendElement(ask);
    alice.stream->sendElement(chat("dora@localhost/phone", "keep two"));
    alice.stream->sendElement(chat("dora@localhost/phone", "three"));
    alice.stream->sendElement(chat("dora@localhost/phone", "keep four"));
    ASSERT_TRUE(keeper->waitFor("message", 4));
    ASSERT_TRUE(keeper->waitFor("iq", 2));  // the ping's answer and alice's question
    // For alice the messages are sent as soon as the server has them; dora's holds do not delay
    // that.
    ASSERT_TRUE(alice.recorder->waitFor("sentMessage", 4));

    // Gone while two holds are kept.
    dora.stream.reset();
    Client again(*server_, "dora");
    ASSERT_TRUE(again.stream->connect("dora-pw", 30s));
    ASSERT_TRUE(again.recorder->waitFor("authenticate"));
    // Logging in alone brings nothing; the server waits for the first presence.
    EXPECT_TRUE(again.recorder->events("message").empty());
    ASSERT_TRUE(announce(again));
    // A busy server may still be handing the old session's queue on after it
    // answered the new one: wait for the three before reading them.
    again.recorder->waitFor("message", 3, 20s);
    // "one" and the request stand before the first held message and are handled. The count stops
    // at "keep two", so "three" comes again although its own hold ended long ago.
    EXPECT_EQ(bodiesOf(*again.recorder),
              (std::vector<std::string>{"keep two", "three", "keep four"}));
    // The old session's holds end late, and change nothing of the new one's.
    keeper->letGo();
    // Shows that the new session still receives after the old holds have ended.
    alice.stream->sendElement(chat("dora@localhost/phone", "five"));
    ASSERT_TRUE(again.recorder->waitFor("message", 4, 10s));
    EXPECT_EQ(bodiesOf(*again.recorder).back(), "five");

    // What this session handled stays handled past its end.
    again.stream->disconnectAfterSending();
    ASSERT_TRUE(again.recorder->waitFor("disconnect"));
    Client last(*server_, "dora");
    ASSERT_TRUE(last.stream->connect("dora-pw", 30s));
    ASSERT_TRUE(last.recorder->waitFor("authenticate"));
    ASSERT_TRUE(announce(last));
    // A fresh message marks the end of what could arrive: anything the server had kept by mistake
    // would stand before it in the list.
    alice.stream->sendElement(chat("dora@localhost/phone", "six"));
    ASSERT_TRUE(last.recorder->waitFor("message", 1, 10s));
    EXPECT_EQ(bodiesOf(*last.recorder), (std::vector<std::string>{"six"}));
}

// A server that stops reading must not make an element "sent": only the
// server's answer to what was written after it does.
TEST(XMPPStreamFrozenServerTest, NothingIsSentWhileFrozenAndEverythingOnceThawed) {
    // A server of its own, since freezing the shared one would stall other tests.
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.addUser("alice", "alice-pw"));
    ASSERT_TRUE(server.addUser("bob", "bob-pw"));
    Client alice(server, "alice");
    Client bob(server, "bob");
    ASSERT_TRUE(alice.stream->connect("alice-pw", 30s));
    ASSERT_TRUE(bob.stream->connect("bob-pw", 30s));
    ASSERT_TRUE(alice.recorder->waitFor("authenticate"));
    ASSERT_TRUE(bob.recorder->waitFor("authenticate"));

    server.freeze();
    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i) {
        alice.stream->sendElement(chat("bob@localhost/phone", std::to_string(i)));
    }
    // Time enough for the bytes to leave the stream: the system's socket buffers accept them
    // although the server reads nothing.
    std::this_thread::sleep_for(1s);
    // Neither report yet. A successful write is not taken as sent, and a second of silence is not
    // taken as failure.
    EXPECT_TRUE(alice.recorder->events("sentMessage").empty());
    EXPECT_TRUE(alice.recorder->events("failedMessage").empty());

    server.thaw();
    // A separate time limit counted from the thaw; the one answer the server gives may settle many
    // messages at once.
    ASSERT_TRUE(alice.recorder->waitFor("sentMessage", kCount, 5s));
    ASSERT_TRUE(bob.recorder->waitFor("message", kCount, 5s));
    EXPECT_TRUE(alice.recorder->events("failedMessage").empty());
}

TEST(XMPPStreamFrozenServerTest, WhatAKilledServerNeverTookIsResentAfterReconnectingOrFails) {
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.addUser("alice", "alice-pw"));
    ASSERT_TRUE(server.addUser("bob", "bob-pw"));
    ASSERT_TRUE(server.addUser("carol", "carol-pw"));
    Client alice(server, "alice");
    Client bob(server, "bob");
    Client carol(server, "carol");
    // How long a message may stay without a report before it fails. It is short here so that
    // carol's failures can be waited for.
    carol.stream->setSendReportLimit(3s);
    for (auto* c : {&alice, &bob, &carol}) {
        ASSERT_TRUE(c->stream->connect(c == &alice ? "alice-pw"
                                       : c == &bob ? "bob-pw"
                                                   : "carol-pw",
                                       30s));
        ASSERT_TRUE(c->recorder->waitFor("authenticate"));
    }

    server.freeze();
    constexpr int kCount = 20;
    // Both senders write to the same receiver in turn, so bob's list would show it if one of
    // carol's messages had got through.
    for (int i = 0; i < kCount; ++i) {
        alice.stream->sendElement(chat("bob@localhost/phone", "a" + std::to_string(i)));
        carol.stream->sendElement(chat("bob@localhost/phone", "c" + std::to_string(i)));
    }
    // Lets the messages reach the sockets before the server dies, so they are written but not
    // acknowledged.
    std::this_thread::sleep_for(300ms);
    server.kill();
    ASSERT_TRUE(alice.recorder->waitFor("disconnect"));
    ASSERT_TRUE(bob.recorder->waitFor("disconnect"));
    EXPECT_TRUE(alice.recorder->events("sentMessage").empty());
    // The server was killed before it read anything, so resending later cannot give bob a message
    // twice.
    EXPECT_TRUE(bob.recorder->events("message").empty());

    // Carol never comes back: her messages fail at her report limit.
    ASSERT_TRUE(carol.recorder->waitFor("failedMessage", kCount, 6s));
    EXPECT_TRUE(carol.recorder->events("sentMessage").empty());

    // Alice does: what the server never took goes out again, in order.
    ASSERT_TRUE(server.start());
    // Bob goes first, because alice's messages are written again as soon as she is back and are
    // addressed to his session. The call takes no password; the stream uses the one from connect.
    ASSERT_TRUE(bob.stream->reconnect(30s));
    // The second login in total; the first was before the freeze.
    ASSERT_TRUE(bob.recorder->waitFor("authenticate", 2));
    ASSERT_TRUE(alice.stream->reconnect(30s));
    ASSERT_TRUE(alice.recorder->waitFor("sentMessage", kCount, 5s));
    ASSERT_TRUE(bob.recorder->waitFor("message", kCount, 5s));
    auto received = bob.recorder->events("message");
    for (int i = 0; i < kCount; ++i) {
        // The first twenty messages are exactly a0 to a19, so the order survived and none of
        // carol's is among them.
        EXPECT_EQ(received[i].element->childText("body"), "a" + std::to_string(i));
    }
    EXPECT_TRUE(alice.recorder->events("failedMessage").empty());
}

TEST(XMPPStreamTest, ConnectTimesOutAgainstAServerThatNeverAnswers) {
    // Listens but does not accept. The system completes the TCP connection from the backlog, so
    // the client gets through and then hears nothing, which a closed port would not show.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    // The port was left at 0, so the system chose a free one; this reads it back for setHostPort
    // below.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    auto stream = XMPPStream::create();
    auto recorder = std::make_shared<Recorder>();
    stream->addDelegate(recorder, platform::dispatch::Queue::createSerial("test.xmpp"));
    stream->setMyJID(XMPPJID::parse("alice@localhost/phone"));
    stream->setHostName("127.0.0.1");
    stream->setHostPort(ntohs(addr.sin_port));
    ASSERT_TRUE(stream->connect("pw", 300ms));
    ASSERT_TRUE(recorder->waitFor("disconnect"));
    // The timeout is reported on its own and then followed by the disconnect, so a delegate that
    // only watches disconnects still learns of it.
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"timeout", "disconnect"}));
    EXPECT_FALSE(stream->isConnected());
    close(fd);

    // A set drops repeats, so its size equals the number of calls only if no two ids were the
    // same.
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(XMPPStream::generateUUID());
    }
    EXPECT_EQ(ids.size(), 1000u);

    // Without an own address nothing starts.
    EXPECT_FALSE(XMPPStream::create()->connect("pw", 1s));
}

// The counterpart of Client for the fake server. The address must name the account the server was
// made with.
struct FakeClient {
    std::shared_ptr<XMPPStream> stream = XMPPStream::create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    explicit FakeClient(const testsupport::FakeXMPPServer& server) {
        stream->setMyJID(XMPPJID::parse("alice@localhost/phone"));
        stream->setHostName("127.0.0.1");
        stream->setHostPort(server.port());
        stream->setCAFile(server.caFile());
        stream->addDelegate(recorder, platform::dispatch::Queue::createSerial("test.fake"));
    }
};

TEST(XMPPStreamFakeServerTest, DigestMD5IsUsedWhereItIsTheStrongestOffered) {
    using Scenario = testsupport::FakeXMPPServer::Scenario;
    testsupport::FakeXMPPServer server("alice", "secret", Scenario::Hold);
    ASSERT_TRUE(server.ok());
    FakeClient client(server);
    ASSERT_TRUE(client.stream->connect("secret", 10s));
    ASSERT_TRUE(client.recorder->waitFor("authenticate"));
    EXPECT_EQ(server.mechanism(), "DIGEST-MD5");  // never PLAIN, though offered
    client.stream->disconnectAfterSending();
    ASSERT_TRUE(client.recorder->waitFor("disconnect"));

    // The same stream connects again after its disconnect, now with another password, so nothing
    // of the first login may carry over.
    ASSERT_TRUE(client.stream->connect("wrong", 10s));
    ASSERT_TRUE(client.recorder->waitFor("notAuthenticate"));
    // Still the one from the first connection; the second attempt added none.
    EXPECT_EQ(client.recorder->events("authenticate").size(), 1u);
}

TEST(XMPPStreamFakeServerTest, MalformedStanzaFromTheServerEndsTheStreamWithoutHarm) {
    using Scenario = testsupport::FakeXMPPServer::Scenario;
    testsupport::FakeXMPPServer server("alice", "secret", Scenario::MalformedStanza);
    ASSERT_TRUE(server.ok());
    FakeClient client(server);
    ASSERT_TRUE(client.stream->connect("secret", 10s));
    ASSERT_TRUE(client.recorder->waitFor("disconnect"));
    auto messages = client.recorder->events("message");
    // The readable message before the broken one is delivered, and nothing after it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].element->childText("body"), "fine");
    // The reason is fixed text and not empty, so it can be told from a requested disconnect.
    EXPECT_EQ(client.recorder->events("disconnect")[0].error, "unreadable input from the server");
    EXPECT_FALSE(client.stream->isConnected());
}

TEST(XMPPStreamFakeServerTest, StanzasReadTogetherReachEachDelegateInTheirOrder) {
    using Scenario = testsupport::FakeXMPPServer::Scenario;
    testsupport::FakeXMPPServer server("alice", "secret", Scenario::Hold);
    ASSERT_TRUE(server.ok());
    FakeClient client(server);
    auto messageless = std::make_shared<MessagelessRecorder>();
    // A queue of its own: the order has to hold for each delegate by itself, not because two of
    // them share a queue.
    client.stream->addDelegate(messageless, platform::dispatch::Queue::createSerial("test.other"));
    ASSERT_TRUE(client.stream->connect("secret", 10s));
    ASSERT_TRUE(client.recorder->waitFor("authenticate"));

    // One write of the server: read in one go, messages among other stanzas.
    std::string burst;
    std::vector<std::string> expected;
    // Gives m0 to m9, a presence, m10 to m19, an IQ, then m20 to m29: 32 stanzas in one string.
    for (int i = 0; i < 30; ++i) {
        burst += "<message from='x@localhost/a' type='chat'><body>m" + std::to_string(i) +
                 "</body></message>";
        expected.push_back("message m" + std::to_string(i));
        if (i == 9) {
            burst += "<presence from='x@localhost/a'/>";
            expected.push_back("presence");
        } else if (i == 19) {
            // Of type result, so both recorders claim it and the stream writes no error back.
            burst += "<iq type='result' id='late' from='localhost'/>";
            expected.push_back("iq");
        }
    }
    server.push(burst);
    // The thirtieth message is the last stanza of the burst, so once it is recorded the rest is
    // too.
    ASSERT_TRUE(client.recorder->waitFor("message", 30));
    ASSERT_TRUE(messageless->waitFor("iq"));

    // What each delegate was told of the server's stanzas, in order.
    auto told = [](Recorder& r) {
        auto messages = r.events("message");
        // kinds() gives the order without the elements and events() the messages without the rest.
        // This index pairs the nth "message" in the first list with the nth element of the second.
        size_t next = 0;
        std::vector<std::string> out;
        for (const auto& kind : r.kinds()) {
            if (kind == "message") {
                out.push_back("message " +
                              messages.at(next++).element->childText("body").value_or(""));
            } else if (kind == "presence" || kind == "iq") {
                out.push_back(kind);
            }
        }
        return out;
    };
    EXPECT_EQ(told(*client.recorder), expected);
    // With the messages left out, the other two keep their order.
    EXPECT_EQ(told(*messageless), (std::vector<std::string>{"presence", "iq"}));
}

// The server's question (how far the stanzas it sent are handled) is
// answered once what it covers is handled, also on a stream that then stays
// quiet; a message still held keeps the answer back until its hold ends.
TEST(XMPPStreamFakeServerTest, TheServersQuestionIsAnsweredOnceWhatItCoversIsHandled) {
    using Scenario = testsupport::FakeXMPPServer::Scenario;
    testsupport::FakeXMPPServer server("alice", "secret", Scenario::StreamManagement);
    ASSERT_TRUE(server.ok());
    std::mutex mutex;
    std::vector<std::string> answers;
    // Called for what the client writes; the text it returns is sent back, and an empty one sends
    // nothing. The answers are read from the test thread, hence the mutex.
    server.setStanzaHandler([&](const std::string& stanza) -> std::string {
        if (stanza.starts_with("<enable")) {
            return "<enabled xmlns='urn:xmpp:sm:3'/>";
        }
        // The space matters: "<auth" begins with the same two characters and is no answer to the
        // question.
        if (stanza.starts_with("<a ")) {
            std::lock_guard lock(mutex);
            answers.push_back(stanza);
        }
        return "";
    });
    auto answered = [&] {
        std::lock_guard lock(mutex);
        return answers;
    };
    FakeClient client(server);
    auto keeper = std::make_shared<Keeper>();
    client.stream->addDelegate(keeper, platform::dispatch::Queue::createSerial("test.keeper"));
    ASSERT_TRUE(client.stream->connect("secret", 10s));
    ASSERT_TRUE(client.recorder->waitFor("authenticate"));
    // Enabled before anything below is sent: the server answers at once.
    ASSERT_TRUE(waitUntil([&] { return server.received().find("<enable") != std::string::npos; }));

    // The stream management request for an acknowledgement; h in the reply is the number of
    // stanzas handled so far.
    const std::string ask = "<r xmlns='urn:xmpp:sm:3'/>";
    auto chatFrom = [](const std::string& body) {
        return "<message from='x@localhost/a' type='chat'><body>" + body + "</body></message>";
    };
    // Message and question go out in one write, so the question is read while the message may
    // still be on its way through the delegates.
    server.push(chatFrom("one") + ask);
    ASSERT_TRUE(waitUntil([&] { return !answered().empty(); }, 5s));
    // One message was handled since management was enabled, and the question itself does not
    // count.
    EXPECT_EQ(answered().back(), "<a xmlns='urn:xmpp:sm:3' h='1'/>");

    server.push(chatFrom("keep two") + ask);
    // The keeper stores its hold before it records the message, so from here on the second message
    // is known to be held.
    ASSERT_TRUE(keeper->waitFor("message", 2));
    // Nothing marks an answer that does not come, so the test gives a wrong one time to show up.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(answered().size(), 1u) << "answered while a message was still held";
    keeper->letGo();
    // The server sends nothing more: the end of the hold alone must bring out the answer that is
    // still owed.
    ASSERT_TRUE(waitUntil([&] { return answered().size() == 2; }, 5s));
    // The count runs over the whole session, so it is 2 and not 1 for the second answer.
    EXPECT_EQ(answered().back(), "<a xmlns='urn:xmpp:sm:3' h='2'/>");
}

TEST(XMPPStreamFakeServerTest, ConflictIsReportedAndNotReconnected) {
    using Scenario = testsupport::FakeXMPPServer::Scenario;
    testsupport::FakeXMPPServer server("alice", "secret", Scenario::Conflict);
    ASSERT_TRUE(server.ok());
    FakeClient client(server);
    ASSERT_TRUE(client.stream->connect("secret", 10s));
    ASSERT_TRUE(client.recorder->waitFor("disconnect"));
    auto errors = client.recorder->events("streamError");
    ASSERT_EQ(errors.size(), 1u);
    // The condition is looked up with its namespace, the one for errors that end a stream, not the
    // one for single stanzas.
    EXPECT_TRUE(errors[0].element->firstChild("conflict", "urn:ietf:params:xml:ns:xmpp-streams"));
    // The server ended the stream, so the disconnect carries a reason, unlike one the client asked
    // for.
    EXPECT_NE(client.recorder->events("disconnect")[0].error, "");
}

}  // namespace
