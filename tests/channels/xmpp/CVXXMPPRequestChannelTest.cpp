/*
 * Runs the XMPP request channel in two settings: on a stream that stays unconnected, and on one
 * logged in to a scripted server. In the first, a request becomes a stanza in FakeCodec, the
 * stream reports it back as failed, SentRecorder keeps it, and the test reads its id and hands a
 * made-up reply to the channel on the channel's own queue. Recording happens on another queue, so
 * a test waits for the expected number of stanzas before it reads them. Blocking sends that need a
 * reply run on a second thread while the test thread plays the server. An empty sync on the
 * channel queue serves as a barrier: work queued there earlier has finished when it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "channels/http/CVXHTTPRequestChannel.h"
#include "channels/request/CVXInterceptedRequestChannel.h"
#include "channels/xmpp/CVXXMPPRequestChannel.h"
#include "platform/foundation/Bundle.h"
#include "tests/channels/ChannelTestSupport.h"
#include "tests/support/FakeXMPPServer.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::foundation::localizedString;
using testsupport::waitUntil;

// Keeps every stanza the unconnected stream reports back as failed: those
// are the stanzas the channel handed it, in order.
class SentRecorder : public XMPPStreamDelegate {
public:
    void xmppStreamDidFailToSendIQ(XMPPStream&, XMPPElementPtr e, const std::string&) override {
        keep(std::move(e));
    }
    void xmppStreamDidFailToSendPresence(XMPPStream&, XMPPElementPtr e,
                                         const std::string&) override {
        keep(std::move(e));
    }
    // Returns a copy made under the lock, so a test can index the list while the recorder's queue
    // is still appending to it.
    std::vector<XMPPElementPtr> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void keep(XMPPElementPtr e) {
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(e));
    }
    std::mutex mutex_;
    std::vector<XMPPElementPtr> sent_;
};

// Presence codes become presences, IQ codes IQs carrying their code; the
// group-info code has a reader that understands both result and error.
class FakeCodec : public CVXXMPPRequestCodec {
public:
    // Chooses the stanza by the route of the code instead of a list of its own, so it stays in
    // step with the route table. A code routed to REST or to nothing gets null.
    XMPPElementPtr toElement(const CVXRequestPtr& request) override {
        auto code = static_cast<uint64_t>(request->typeCode());
        XMPPElementPtr element;
        switch (CVXRequestRouteForTypeCode(code)) {
            case CVXRequestRoute::XMPPPresence:
                element = XMPPElement::make("presence");
                break;
            case CVXRequestRoute::XMPPIQ:
                element = XMPPElement::make("iq");
                element->setAttribute("type", "get");
                break;
            default:
                return nullptr;
        }
        // The code travels as an attribute so that tests can tell which request a stanza came
        // from: code 4 gives an iq with type="get" and code="4". Both the assembled-channel test
        // and receivedIQId depend on it.
        element->setAttribute("code", std::to_string(code));
        return element;
    }
    CVXResponsePtr fromElement(const XMPPElementPtr& reply, const CVXRequestPtr& request) override {
        // Null means this codec has no reader for the code and leaves the outcome to the channel:
        // for code 3 a "result" then ends in plain success and an "error" in the generic request
        // error.
        if (request->typeCode() != CVXRequestTypeGroupQueryInfo) {
            return nullptr;
        }
        auto response = CVXResponse::response();
        // The reply type in the body proves that the response came from this reader. An error
        // reply to the group-info code therefore shows up as a non-error response whose replyType
        // is "error".
        response->body()->setProperty("replyType", reply->attribute("type").value_or(""));
        return response;
    }
};

XMPPElementPtr makeIQ(const std::string& id, const std::string& type) {
    auto iq = XMPPElement::make("iq", "jabber:client");
    iq->setAttribute("id", id);
    iq->setAttribute("type", type);
    return iq;
}

// The stream is never connected: what the channel sends comes back as failed
// to the recorder, and replies are handed to the channel the way the stream
// does, on the channel queue. The channel itself does not hear the stream,
// or each IQ's failure to go out would end its request at once.
struct XMPPChannelTest : ::testing::Test {
    std::shared_ptr<XMPPStream> stream = XMPPStream::create();
    std::shared_ptr<SentRecorder> sentLog = std::make_shared<SentRecorder>();
    std::shared_ptr<CVXXMPPRequestChannel> channel =
        CVXXMPPRequestChannel::create(stream, std::make_shared<FakeCodec>());

    XMPPChannelTest() {
        stream->removeDelegate(channel.get());
        // The recorder gets a serial queue of its own, which keeps the stanzas in sending order
        // but also means that they turn up a little after the send returns.
        stream->addDelegate(sentLog, platform::dispatch::Queue::createSerial("test.sent"));
    }

    // The count is the total recorded since the fixture was built, not the number of new stanzas,
    // and it must match exactly. Returns the id of the newest stanza, or an empty string when
    // nothing was recorded or that stanza has no id.
    std::string waitForSentIQ(size_t count) {
        EXPECT_TRUE(waitUntil([&] { return sentLog->sent().size() == count; }));
        auto sent = sentLog->sent();
        return sent.empty() ? "" : sent.back()->attribute("id").value_or("");
    }
    // Delivers an IQ; true when a waiting request took it.
    bool reply(const std::string& id, const std::string& type) {
        bool taken = false;
        auto iq = makeIQ(id, type);
        // sync returns only after the handler has run, so the captured local is set before it is
        // read.
        channel->channelQueue()->sync(
            [&] { taken = channel->xmppStreamDidReceiveIQ(*stream, iq); });
        return taken;
    }
};

TEST_F(XMPPChannelTest, AcceptsItsCodesOnly) {
    for (uint64_t code = 0; code <= 60; ++code) {
        // The range runs past both ends of the accepted codes, and 36 is the gap between two
        // accepted neighbours: 35 and 37 are taken, 36 is not.
        bool expected = (code >= 1 && code <= 16) || (code >= 32 && code <= 35) || code == 37;
        EXPECT_EQ(channel->acceptRequestTypeCode(code), expected) << code;
    }
}

TEST_F(XMPPChannelTest, PresenceSucceedsAtOnceWithoutId) {
    auto response = channel->sendRequest(CVXRequest::requestWithTypeCode(1));
    EXPECT_FALSE(response->status().isError());
    // A plain int is enough because the callback is expected to run before postRequest returns;
    // the check below does not wait. An error counts 100, so one failure cannot be mistaken for
    // one or two successes.
    int calls = 0;
    channel->postRequest(CVXRequest::requestWithTypeCode(34),
                         [&](CVXResponsePtr r) { calls += r->status().isError() ? 100 : 1; });
    EXPECT_EQ(calls, 1);
    // Only the callbacks are immediate. The two presences reach the recorder on its own queue, so
    // they have to be waited for.
    ASSERT_TRUE(waitUntil([&] { return sentLog->sent().size() == 2; }));
    auto sent = sentLog->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->name(), "presence");
    EXPECT_FALSE(sent[0]->attribute("id"));
}

TEST_F(XMPPChannelTest, IQRepliesAreMatchedById) {
    struct Case {
        int64_t code;
        std::string replyType;
        bool isError;
        std::string errorInfo;
        // Stays empty when the channel answered without the codec's reader.
        std::string bodyReplyType;
    };
    const std::vector<Case> cases = {
        {3, "result", false, "", ""},
        {3, "error", true, localizedString("ERROR_REQUEST_ERROR"), ""},
        // A reader that understands the error reply wins over the generic text.
        {4, "error", false, "", "error"},
        {4, "result", false, "", "result"},
    };
    size_t sentCount = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.replyType);
        // sendRequest blocks until a reply arrives, so it needs its own thread. The future's
        // destructor joins that thread, so even an early exit from this test waits for the request
        // to end and the captured references stay valid.
        auto blocking = std::async(std::launch::async, [&] {
            return channel->sendRequest(CVXRequest::requestWithTypeCode(c.code));
        });
        std::string id = waitForSentIQ(++sentCount);
        ASSERT_FALSE(id.empty());
        // The two replies that must be ignored go first, while the request is still waiting. Had
        // either one ended it, the matching reply after them would find nothing to take and return
        // false.
        EXPECT_FALSE(reply(id + "-other", c.replyType));  // not ours: left alone
        EXPECT_FALSE(reply(id, "set"));                   // not a reply
        EXPECT_TRUE(reply(id, c.replyType));
        auto response = blocking.get();
        EXPECT_EQ(response->status().isError(), c.isError);
        EXPECT_EQ(response->status().errorInfo(), c.errorInfo);
        EXPECT_EQ(response->body()->property("replyType").toString(), c.bodyReplyType);
        EXPECT_FALSE(reply(id, c.replyType));  // each id answers once
    }
}

TEST_F(XMPPChannelTest, IQWithoutReplyFailsAtItsLimit) {
    // Time moves only through the advance calls below, which lets the test stop just short of the
    // limit and then step over it.
    testsupport::ScopedVirtualClock clock;
    std::atomic<int> calls{0};
    CVXResponsePtr posted;
    channel->postRequest(CVXRequest::requestWithTypeCode(5), [&](CVXResponsePtr r) {
        posted = std::move(r);
        ++calls;
    });
    // Both requests must be on their way before the clock moves; one sent later would start its
    // limit later and not be due with the other.
    std::string postedId = waitForSentIQ(1);

    auto blocking = std::async(std::launch::async, [&] {
        return channel->sendRequest(CVXRequest::requestWithTypeCode(6));
    });
    std::string blockingId = waitForSentIQ(2);

    // The two steps bracket the limit: nothing has ended at 5.9 s, and both requests have ended at
    // 5.9 + 0.2 = 6.1 s.
    clock->advance(std::chrono::milliseconds(5900));
    // Lets a time-out that fired too early finish on the channel queue, so that the zero count
    // below means something.
    channel->channelQueue()->sync([] {});
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(blocking.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    clock->advance(std::chrono::milliseconds(200));
    // The callback stores the response before it raises the atomic counter, so once the count is
    // seen to be 1 the response can be read from this thread.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    channel->channelQueue()->sync([] {});
    EXPECT_TRUE(posted->status().isError());
    EXPECT_EQ(posted->status().errorInfo(), localizedString("ERROR_REQUEST_TIMEOUT"));
    auto response = blocking.get();
    EXPECT_TRUE(response->status().isError());
    EXPECT_EQ(response->status().errorInfo(), localizedString("ERROR_REQUEST_TIMEOUT"));
    // A time-out carries a code of its own, not 0.
    EXPECT_EQ(response->status().errorCode(), kCVXRequestErrorNoResponse);
    EXPECT_EQ(posted->status().errorCode(), kCVXRequestErrorNoResponse);

    // A reply after the limit matches nothing: other delegates may take it.
    EXPECT_FALSE(reply(postedId, "result"));
    EXPECT_FALSE(reply(blockingId, "result"));
    EXPECT_EQ(calls.load(), 1);
}

// An IQ the stream cannot write gets no reply: its request fails at once,
// not at the IQ limit, and the time-out that comes later changes nothing.
TEST_F(XMPPChannelTest, AnIQTheStreamCannotWriteFailsAtOnce) {
    testsupport::ScopedVirtualClock clock;
    // Unlike the fixture's channel, this one stays a delegate of the stream and so hears that its
    // IQ could not be written. The clock is not advanced until both requests have failed, which
    // rules out the time-out as the cause.
    auto listening = CVXXMPPRequestChannel::create(stream, std::make_shared<FakeCodec>());
    std::atomic<int> calls{0};
    CVXResponsePtr posted;
    listening->postRequest(CVXRequest::requestWithTypeCode(5), [&](CVXResponsePtr r) {
        posted = std::move(r);
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    listening->channelQueue()->sync([] {});
    EXPECT_TRUE(posted->status().isError());
    EXPECT_EQ(posted->status().errorCode(), kCVXRequestErrorNoResponse);
    // Can be called on the test thread because the write failure ends the wait; no reply is coming
    // and the virtual clock stands still.
    auto blocking = listening->sendRequest(CVXRequest::requestWithTypeCode(6));
    EXPECT_TRUE(blocking->status().isError());
    // Seven seconds lie beyond the IQ limit, so a time-out left over from the first request would
    // now call its callback a second time.
    clock->advance(std::chrono::seconds(7));
    listening->channelQueue()->sync([] {});
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(XMPPChannelTest, PendingRequestsFailWhenTheChannelGoes) {
    std::atomic<int> calls{0};
    CVXResponsePtr posted;
    channel->postRequest(CVXRequest::requestWithTypeCode(11), [&](CVXResponsePtr r) {
        posted = std::move(r);
        ++calls;
    });
    waitForSentIQ(1);
    // Lets the queued work that sent the IQ finish before the channel is released.
    channel->channelQueue()->sync([] {});
    channel.reset();
    // Checked without waiting: the pending callback has to run while the channel is being
    // released, not at some later time.
    ASSERT_EQ(calls.load(), 1);
    EXPECT_TRUE(posted->status().isError());
}

TEST_F(XMPPChannelTest, BlockingSendOnTheChannelQueueIsRefused) {
    CVXResponsePtr got;
    // Replies are handed over on this same queue, so a send that waited here would block the very
    // work that could end its wait. It has to be refused up front, and nothing may reach the
    // stream.
    channel->channelQueue()->sync(
        [&] { got = channel->sendRequest(CVXRequest::requestWithTypeCode(4)); });
    EXPECT_TRUE(got->status().isError());
    EXPECT_EQ(got->status().errorInfo(),
              localizedString("ERROR_REQUEST_BLOCKING_ON_CHANNEL_QUEUE"));
    EXPECT_TRUE(sentLog->sent().empty());
}

// Answers every REST code at once and says which code it saw.
class RestRouteDoer : public CVXHTTPRequestDoerProtocol {
public:
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override {
        auto response = CVXResponse::response();
        response->body()->setProperty("rest", request->typeCode());
        // Answers on the queue given through setDoerQueue, which therefore has to be called before
        // the first request.
        queue_->async([callback, response] { callback(response); });
    }
    void setDoerQueue(CVXQueue queue) override { queue_ = std::move(queue); }
    bool acceptRequestTypeCode(uint64_t code) override {
        return CVXRequestRouteForTypeCode(code) == CVXRequestRoute::REST;
    }

private:
    CVXQueue queue_;
};

TEST_F(XMPPChannelTest, EveryCodeTakesItsRouteThroughTheAssembledChannel) {
    auto http = std::make_shared<CVXHTTPRequestChannel>(std::make_shared<RestRouteDoer>());
    auto aggregate = std::make_shared<CVXAggregateRequestChannel>();
    aggregate->addRequestChannel(channel);
    aggregate->addRequestChannel(http);
    CVXInterceptedRequestChannel requestChannel(aggregate);

    // The stanza log keeps growing over the loop, so every pass compares with the count it started
    // from. Each pass also waits for its own callback, because that callback writes to locals of
    // the pass.
    for (int64_t code = 1; code <= 51; ++code) {
        SCOPED_TRACE(code);
        size_t sentBefore = sentLog->sent().size();
        std::atomic<int> calls{0};
        CVXResponsePtr response;
        requestChannel.postRequest(CVXRequest::requestWithTypeCode(code), [&](CVXResponsePtr r) {
            response = std::move(r);
            ++calls;
        });
        auto route = CVXRequestRouteForTypeCode(code);
        // An IQ stays pending until it is answered, so the reply has to be given before the wait
        // for the callback below.
        if (route == CVXRequestRoute::XMPPIQ) {
            std::string id = waitForSentIQ(sentBefore + 1);
            EXPECT_EQ(sentLog->sent().back()->attribute("code").value_or(""), std::to_string(code));
            EXPECT_TRUE(reply(id, "result"));
        }
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
        switch (route) {
            case CVXRequestRoute::XMPPPresence:
                ASSERT_TRUE(waitUntil([&] { return sentLog->sent().size() == sentBefore + 1; }));
                EXPECT_EQ(sentLog->sent().back()->name(), "presence");
                EXPECT_FALSE(response->status().isError());
                break;
            case CVXRequestRoute::XMPPIQ:
                EXPECT_FALSE(response->status().isError());
                break;
            case CVXRequestRoute::REST:
                EXPECT_EQ(response->body()->property("rest").toInt64(), code);
                EXPECT_EQ(sentLog->sent().size(), sentBefore);
                break;
            case CVXRequestRoute::None:
                // A code without a route has to end in an error and send nothing, and this is the
                // only code allowed to lack one. A new code in this range that is left out of the
                // route table fails here.
                EXPECT_EQ(code, CVXRequestTypeRosterKeep);
                EXPECT_TRUE(response->status().isError());
                EXPECT_EQ(sentLog->sent().size(), sentBefore);
                break;
        }
    }
}

// A stream logged in to the scripted server, with the channel on it.
struct XMPPChannelOverTheWire {
    // Declared first and so destroyed last: the channel and the stream are gone before the server
    // they talk to.
    testsupport::FakeXMPPServer server{"alice", "secret",
                                       testsupport::FakeXMPPServer::Scenario::Hold};
    std::shared_ptr<XMPPStream> stream = XMPPStream::create();
    std::shared_ptr<CVXXMPPRequestChannel> channel =
        CVXXMPPRequestChannel::create(stream, std::make_shared<FakeCodec>());

    bool connect() {
        stream->setMyJID(XMPPJID::parse("alice@localhost/phone"));
        stream->setHostName("127.0.0.1");
        stream->setHostPort(server.port());
        stream->setCAFile(server.caFile());
        return server.ok() && stream->connect("secret", std::chrono::seconds(10)) &&
               waitUntil([&] { return stream->isConnected(); });
    }
    // The id of the IQ the server received for a type code.
    std::string receivedIQId(int64_t code) {
        // Matches one whole opening iq tag, so that the code and the id read below come from the
        // same stanza.
        static const std::regex iq(R"(<iq\b[^>]*>)");
        static const std::regex id(R"(\bid=["']([^"']+)["'])");
        std::string found;
        // Every poll scans the whole text received so far, and the last matching tag wins. The
        // result is empty if no such IQ arrives before the wait gives up.
        waitUntil([&] {
            std::string text = server.received();
            for (std::sregex_iterator it(text.begin(), text.end(), iq), end; it != end; ++it) {
                std::string tag = it->str();
                std::smatch m;
                // The closing quote is part of the search, so looking for code 4 does not hit
                // code="42".
                if (tag.find("code=\"" + std::to_string(code) + "\"") != std::string::npos &&
                    std::regex_search(tag, m, id)) {
                    found = m[1];
                }
            }
            return !found.empty();
        });
        return found;
    }
};

TEST(XMPPRequestChannelWireTest, ReplyIsMatchedByItsId) {
    XMPPChannelOverTheWire wire;
    ASSERT_TRUE(wire.connect());
    auto blocking = std::async(std::launch::async, [&] {
        return wire.channel->sendRequest(CVXRequest::requestWithTypeCode(4));
    });
    std::string id = wire.receivedIQId(4);
    ASSERT_FALSE(id.empty());
    // A result for another id is not this request's answer; the error for its own id is.
    wire.server.push("<iq type='result' id='" + id + "-x' from='localhost'/>");
    wire.server.push("<iq type='error' id='" + id + "' from='localhost'/>");
    auto response = blocking.get();
    EXPECT_FALSE(response->status().isError());
    EXPECT_EQ(response->body()->property("replyType").toString(), "error");
}

TEST(XMPPRequestChannelWireTest, ReplyThatNeverComesEndsAtTheIQLimit) {
    // This test runs in real time, without the virtual clock, so the limits are set before the
    // wire and its channel exist.
    testsupport::ScopedRequestTimeLimits limits(10, 15, 0.2);
    XMPPChannelOverTheWire wire;
    ASSERT_TRUE(wire.connect());
    std::atomic<int> calls{0};
    CVXResponsePtr posted;
    wire.channel->postRequest(CVXRequest::requestWithTypeCode(5), [&](CVXResponsePtr r) {
        posted = std::move(r);
        ++calls;
    });
    std::string id = wire.receivedIQId(5);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(posted->status().isError());
    EXPECT_EQ(posted->status().errorInfo(), localizedString("ERROR_REQUEST_TIMEOUT"));

    // The blocking form has to end in the same way. Nobody answers this IQ, so only the limit can
    // bring the call back to the test thread.
    auto response = wire.channel->sendRequest(CVXRequest::requestWithTypeCode(6));
    EXPECT_EQ(response->status().errorInfo(), localizedString("ERROR_REQUEST_TIMEOUT"));

    // The late reply finds nothing waiting and changes nothing.
    wire.server.push("<iq type='result' id='" + id + "' from='localhost'/>");
    // The sleep gives the late reply time to cross the connection, and the sync then waits for
    // what the channel queue has been given.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wire.channel->channelQueue()->sync([] {});
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
