/*
 * Checks that the XMPP libraries are absent from the process until they are needed, then that a
 * whole session works through them. It compares the mapped libraries before and after connecting
 * to a local Prosody server, and sends a message to its own address so that Inbox gets it back.
 * The order of the steps is the test itself, and it needs a process in which nothing has used XMPP
 * before, since a library loaded earlier would fail the first checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "channels/xmpp/XMPPEngine.h"
#include "channels/xmpp/XMPPStream.h"
#include "tests/support/MappedLibraries.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::mapsLibrary;

namespace {

// Callbacks run on the delegate's queue while the test thread reads, so events_ is touched only
// under mutex_.
class Inbox : public XMPPStreamDelegate {
public:
    void xmppStreamDidAuthenticate(XMPPStream&) override { add("authenticate", ""); }
    void xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr e) override {
        // A message without a body is stored as empty text, so it still counts as received.
        add("message", e->childText("body").value_or(""));
    }
    void xmppStreamDidFailToSendMessage(XMPPStream&, XMPPElementPtr,
                                        const std::string& error) override {
        add("failed", error);
    }
    bool waitFor(const std::string& kind) {
        return testsupport::waitUntil([&] { return !texts(kind).empty(); }, 30s);
    }
    // Hands out copies made under the lock, so the caller can use them while further events
    // arrive.
    std::vector<std::string> texts(const std::string& kind) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [k, text] : events_) {
            if (k == kind) {
                out.push_back(text);
            }
        }
        return out;
    }

private:
    void add(std::string kind, std::string text) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::move(kind), std::move(text));
    }
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

bool mapsAnXMPPLibrary() {
    return mapsLibrary("libstrophe") || mapsLibrary("libxml2") || mapsLibrary("libidn.so");
}

// A stream made and set up (as the application does at launch) maps none of
// the XMPP libraries; the first connection loads them, and the stream, the
// element reader and the addresses work through them.
TEST(XMPPEngineModule, TheXMPPLibrariesComeWithTheFirstConnection) {
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.addUser("alice", "alice-pw"));

    auto stream = XMPPStream::create();
    auto inbox = std::make_shared<Inbox>();
    stream->setHostName("127.0.0.1");
    stream->setHostPort(server.port());
    stream->setCAFile(server.caFile());
    stream->addDelegate(inbox, platform::dispatch::Queue::createSerial("test.xmpp"));
    EXPECT_FALSE(stream->isConnected());
    // These two checks have to stand before the first address is made, because preparing an
    // address already needs libidn.
    EXPECT_EQ(loadedXMPPEngine(), nullptr);
    EXPECT_FALSE(mapsAnXMPPLibrary());

    auto jid = XMPPJID::make("Alice", "LocalHost.", "phone");
    ASSERT_TRUE(jid);
    // Shows that preparation took place: node and domain are folded to lower case and the final
    // dot of "LocalHost." is dropped.
    EXPECT_EQ(jid->full(), "alice@localhost/phone");  // prepared by libidn
    stream->setMyJID(jid);
    // A true result means only that the attempt began; the login is known from the callback waited
    // for next.
    ASSERT_TRUE(stream->connect("alice-pw", 30s));
    ASSERT_TRUE(inbox->waitFor("authenticate"));
    EXPECT_NE(loadedXMPPEngine(), nullptr);
    EXPECT_TRUE(mapsLibrary("libstrophe"));
    EXPECT_TRUE(mapsLibrary("libidn.so"));

    // The receiver is the stream's own full address, so one client is enough to test sending and
    // receiving.
    auto note = XMPPElement::parse(
        "<message xmlns='jabber:client' to='alice@localhost/phone' type='chat'>"
        "<body>deck 7 &amp; aft</body></message>");
    ASSERT_TRUE(note) << note.error;
    EXPECT_TRUE(mapsLibrary("libxml2"));
    EXPECT_FALSE(XMPPElement::parse("<a><b></a>"));
    stream->sendElement(note.element);
    ASSERT_TRUE(inbox->waitFor("message"));
    // The body was parsed, written to the server and parsed again, so &amp; must arrive as a
    // single ampersand, not escaped twice.
    EXPECT_EQ(inbox->texts("message"), std::vector<std::string>{"deck 7 & aft"});
    EXPECT_TRUE(inbox->texts("failed").empty());
}

}  // namespace
