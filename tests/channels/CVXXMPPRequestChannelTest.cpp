/*
 * Exercises the XMPP request channel against in-process fakes: a stream that records outgoing
 * elements and plays replies back on the queue the channel registered, and a codec that picks
 * "presence" or "iq" from the request's route. A request goes in through the blocking sendRequest
 * or the callback-taking postRequest, and an IQ then waits for a reply with its id. The tests
 * therefore wait until the element shows up in the server's record, read the id from it and feed a
 * reply back. Blocking sends run under std::async, which leaves the test thread free to answer
 * them. The final test puts the channel behind the aggregate and intercepting channels, next to an
 * HTTP channel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "channels/http/CVXHTTPRequestChannel.h"
#include "channels/request/CVXInterceptedRequestChannel.h"
#include "channels/request/CVXXMPPRequestChannel.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::foundation::localizedString;
using testsupport::waitUntil;

// The mutex covers the attributes, which can be added after construction. The name is fixed by the
// constructor, so name() reads it without a lock.
class FakeElement : public CVXXMPPRequestElement {
public:
    FakeElement(std::string name, std::map<std::string, std::string> attributes = {})
        : name_(std::move(name)), attributes_(std::move(attributes)) {}
    std::string name() const override { return name_; }
    std::string attributeForName(std::string_view name) const override {
        std::lock_guard lock(mutex_);
        auto it = attributes_.find(std::string(name));
        // A missing attribute reads as an empty string, so an element that was given no id
        // compares equal to "".
        return it == attributes_.end() ? "" : it->second;
    }
    void addAttribute(std::string_view name, std::string value) override {
        std::lock_guard lock(mutex_);
        attributes_[std::string(name)] = std::move(value);
    }

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> attributes_;
};

// Stands in for the server end of the stream: records what is sent and
// delivers replies the way the stream does, on the delegate's queue.
class FakeXMPPServer : public CVXXMPPRequestStream {
public:
    // The counter is incremented first, so the ids run "iq-1", "iq-2" and so on, and no two
    // requests on one server share an id.
    std::string generateUUID() override { return "iq-" + std::to_string(++ids_); }
    void sendElement(const CVXXMPPRequestElementPtr& element) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(element);
    }
    void addIQDelegate(std::weak_ptr<CVXXMPPRequestIQDelegate> delegate, CVXQueue queue) override {
        std::lock_guard lock(mutex_);
        // There is a single delegate slot, so a later registration replaces the earlier one. The
        // weak pointer keeps the fake from extending the delegate's life.
        delegate_ = std::move(delegate);
        queue_ = std::move(queue);
    }
    // The argument is ignored because at most one delegate is held.
    void removeIQDelegate(const CVXXMPPRequestIQDelegate*) override {
        std::lock_guard lock(mutex_);
        delegate_.reset();
    }

    // Returns a copy of the list made under the lock, so callers can count and index it while more
    // elements arrive. The elements themselves are shared, not copied.
    std::vector<CVXXMPPRequestElementPtr> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Delivers an IQ; true when a waiting request took it.
    bool reply(const std::string& id, const std::string& type) {
        std::weak_ptr<CVXXMPPRequestIQDelegate> delegate;
        CVXQueue queue;
        {
            // The delegate and queue are copied out and the lock released before delivery. A
            // delegate that called back into sendElement or removeIQDelegate while this thread
            // held the mutex would deadlock.
            std::lock_guard lock(mutex_);
            delegate = delegate_;
            queue = queue_;
        }
        auto iq = std::make_shared<FakeElement>(
            "iq", std::map<std::string, std::string>{{"id", id}, {"type", type}});
        bool taken = false;
        // Running synchronously gives the verdict on return and keeps the captured locals valid.
        // It needs an earlier addIQDelegate, which supplies the queue, and must not be called from
        // that queue.
        queue->sync([&] {
            // The lock keeps the delegate alive during the call. If it is already gone, the reply
            // counts as not taken.
            if (auto d = delegate.lock()) {
                taken = d->didReceiveIQ(iq);
            }
        });
        return taken;
    }

private:
    std::mutex mutex_;
    std::atomic<int> ids_{0};
    std::vector<CVXXMPPRequestElementPtr> sent_;
    std::weak_ptr<CVXXMPPRequestIQDelegate> delegate_;
    CVXQueue queue_;
};

// Presence codes become presences, IQ codes IQs carrying their code; the
// group-info code has a reader that understands both result and error.
class FakeCodec : public CVXXMPPRequestCodec {
public:
    // The request code travels as a decimal attribute so that a test can tell which request an
    // element came from. No id is set here, so an id found on a sent IQ was added by the channel.
    CVXXMPPRequestElementPtr toElement(const CVXRequestPtr& request) override {
        auto code = static_cast<uint64_t>(request->typeCode());
        switch (CVXRequestRouteForTypeCode(code)) {
            case CVXRequestRoute::XMPPPresence:
                return std::make_shared<FakeElement>(
                    "presence", std::map<std::string, std::string>{{"code", std::to_string(code)}});
            case CVXRequestRoute::XMPPIQ:
                return std::make_shared<FakeElement>(
                    "iq", std::map<std::string, std::string>{{"type", "get"},
                                                             {"code", std::to_string(code)}});
            default:
                return nullptr;
        }
    }
    CVXResponsePtr fromElement(const CVXXMPPRequestElementPtr& reply,
                               const CVXRequestPtr& request) override {
        // Null means that this codec has no reader for the reply, which leaves the channel to
        // produce its generic success or error.
        if (request->typeCode() != CVXRequestTypeGroupQueryInfo) {
            return nullptr;
        }
        auto response = CVXResponse::response();
        response->body()->setProperty("replyType", reply->attributeForName("type"));
        return response;
    }
};

struct XMPPChannelTest : ::testing::Test {
    std::shared_ptr<FakeXMPPServer> server = std::make_shared<FakeXMPPServer>();
    std::shared_ptr<CVXXMPPRequestChannel> channel =
        CVXXMPPRequestChannel::create(server, std::make_shared<FakeCodec>());

    // Waits for the total number of elements sent, presences included, so callers pass a running
    // total and not a count of new IQs. After a timeout it records a failure and returns the id of
    // whatever came last, or "" if nothing was sent.
    std::string waitForSentIQ(size_t count) {
        EXPECT_TRUE(waitUntil([&] { return server->sent().size() == count; }));
        auto sent = server->sent();
        return sent.empty() ? "" : sent.back()->attributeForName("id");
    }
};

TEST_F(XMPPChannelTest, AcceptsItsCodesOnly) {
    for (uint64_t code = 0; code <= 60; ++code) {
        // The loop also covers 0, the gap from 17 to 31, 36, and 38 to 60, which must be refused.
        bool expected = (code >= 1 && code <= 16) || (code >= 32 && code <= 35) || code == 37;
        EXPECT_EQ(channel->acceptRequestTypeCode(code), expected) << code;
    }
}

TEST_F(XMPPChannelTest, PresenceSucceedsAtOnceWithoutId) {
    auto response = channel->sendRequest(CVXRequest::requestWithTypeCode(1));
    EXPECT_FALSE(response->status().isError());
    int calls = 0;
    // A success adds 1 and an error 100, so a total of 1 proves one callback and no error. The
    // total is checked without waiting, so the callback has to run before postRequest returns.
    channel->postRequest(CVXRequest::requestWithTypeCode(34),
                         [&](CVXResponsePtr r) { calls += r->status().isError() ? 100 : 1; });
    EXPECT_EQ(calls, 1);
    auto sent = server->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->name(), "presence");
    EXPECT_EQ(sent[0]->attributeForName("id"), "");
}

TEST_F(XMPPChannelTest, IQRepliesAreMatchedById) {
    struct Case {
        int64_t code;
        std::string replyType;
        bool isError;
        std::string errorInfo;
        // Stays empty when the codec has no reader for the code, as for 3; for 4 it echoes the
        // type of the reply that was read.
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
        // sendRequest does not return until the reply comes, so it needs its own thread while this
        // one plays the server.
        auto blocking = std::async(std::launch::async, [&] {
            return channel->sendRequest(CVXRequest::requestWithTypeCode(c.code));
        });
        // The server keeps its record from case to case, so the expected total grows from 1 to 4.
        std::string id = waitForSentIQ(++sentCount);
        ASSERT_FALSE(id.empty());
        EXPECT_FALSE(server->reply(id + "-other", c.replyType));  // not ours: left alone
        EXPECT_FALSE(server->reply(id, "set"));                   // not a reply
        EXPECT_TRUE(server->reply(id, c.replyType));
        auto response = blocking.get();
        EXPECT_EQ(response->status().isError(), c.isError);
        EXPECT_EQ(response->status().errorInfo(), c.errorInfo);
        EXPECT_EQ(response->body()->property("replyType").toString(), c.bodyReplyType);
        EXPECT_FALSE(server->reply(id, c.replyType));  // each id answers once
    }
}

TEST_F(XMPPChannelTest, IQWithoutReplyFailsAtItsLimit) {
    // With virtual time the test can step to either side of the limit without really waiting for
    // it.
    testsupport::ScopedVirtualClock clock;
    std::atomic<int> calls{0};
    CVXResponsePtr posted;
    channel->postRequest(CVXRequest::requestWithTypeCode(5), [&](CVXResponsePtr r) {
        // The response is stored before the counter goes up, so a thread that has seen the count
        // reach 1 can read the response.
        posted = std::move(r);
        ++calls;
    });
    std::string postedId = waitForSentIQ(1);

    auto blocking = std::async(std::launch::async, [&] {
        return channel->sendRequest(CVXRequest::requestWithTypeCode(6));
    });
    std::string blockingId = waitForSentIQ(2);

    clock->advance(std::chrono::milliseconds(5900));
    // An empty synchronous block lets work already queued on the channel finish, so a timeout that
    // fired too early would show in the checks below.
    channel->channelQueue()->sync([] {});
    EXPECT_EQ(calls.load(), 0);
    // A zero wait only polls: "timeout" here means that the blocking send is still waiting.
    EXPECT_EQ(blocking.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // This brings the total to 5900 + 200 = 6100 ms, so both requests must expire between 5.9 and
    // 6.1 seconds.
    clock->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    channel->channelQueue()->sync([] {});
    EXPECT_TRUE(posted->status().isError());
    EXPECT_EQ(posted->status().errorInfo(), localizedString("ERROR_REQUEST_TIMEOUT"));
    auto response = blocking.get();
    EXPECT_TRUE(response->status().isError());
    EXPECT_EQ(response->status().errorInfo(), localizedString("ERROR_REQUEST_TIMEOUT"));

    // A reply after the limit matches nothing: other delegates may take it.
    EXPECT_FALSE(server->reply(postedId, "result"));
    EXPECT_FALSE(server->reply(blockingId, "result"));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(XMPPChannelTest, PendingRequestsFailWhenTheChannelGoes) {
    std::atomic<int> calls{0};
    CVXResponsePtr posted;
    channel->postRequest(CVXRequest::requestWithTypeCode(11), [&](CVXResponsePtr r) {
        posted = std::move(r);
        ++calls;
    });
    // The request must be out and the channel's queue drained before the channel is dropped, so
    // that the test meets a request waiting for its reply and not one still being sent.
    waitForSentIQ(1);
    channel->channelQueue()->sync([] {});
    // Drops the fixture's reference. The count is checked straight afterwards without a wait, so
    // the pending callback must have run by the time reset() returns.
    channel.reset();
    ASSERT_EQ(calls.load(), 1);
    EXPECT_TRUE(posted->status().isError());
}

TEST_F(XMPPChannelTest, BlockingSendOnTheChannelQueueIsRefused) {
    CVXResponsePtr got;
    // A blocking wait here would hold up the very queue it runs on. The call must come back with
    // an error instead, and the empty record shows that it was refused before anything was sent.
    channel->channelQueue()->sync(
        [&] { got = channel->sendRequest(CVXRequest::requestWithTypeCode(4)); });
    EXPECT_TRUE(got->status().isError());
    EXPECT_EQ(got->status().errorInfo(),
              localizedString("ERROR_REQUEST_BLOCKING_ON_CHANNEL_QUEUE"));
    EXPECT_TRUE(server->sent().empty());
}

// Answers every REST code at once and says which code it saw.
class RestRouteDoer : public CVXHTTPRequestDoerProtocol {
public:
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override {
        auto response = CVXResponse::response();
        response->body()->setProperty("rest", request->typeCode());
        // The answer is queued and not called inline, so the callback runs after doWithRequest has
        // handed the request over. The queue must have been set first.
        queue_->async([callback, response] { callback(response); });
    }
    void setDoerQueue(CVXQueue queue) override { queue_ = std::move(queue); }
    bool acceptRequestTypeCode(uint64_t code) override {
        return CVXRequestRouteForTypeCode(code) == CVXRequestRoute::REST;
    }

private:
    CVXQueue queue_;
};

// Sends each code from 1 to 51 through the whole stack and checks that it reaches the one back end
// its route names, with no XMPP traffic for the REST codes.
TEST_F(XMPPChannelTest, EveryCodeTakesItsRouteThroughTheAssembledChannel) {
    auto http = std::make_shared<CVXHTTPRequestChannel>(std::make_shared<RestRouteDoer>());
    auto aggregate = std::make_shared<CVXAggregateRequestChannel>();
    aggregate->addRequestChannel(channel);
    aggregate->addRequestChannel(http);
    CVXInterceptedRequestChannel requestChannel(aggregate);

    for (int64_t code = 1; code <= 51; ++code) {
        SCOPED_TRACE(code);
        // The server's record grows over the loop, so each code is judged by the difference from
        // this count.
        size_t sentBefore = server->sent().size();
        std::atomic<int> calls{0};
        CVXResponsePtr response;
        // The callback writes to this iteration's locals by reference, which is why the loop waits
        // for it before going on to the next code.
        requestChannel.postRequest(CVXRequest::requestWithTypeCode(code), [&](CVXResponsePtr r) {
            response = std::move(r);
            ++calls;
        });
        auto route = CVXRequestRouteForTypeCode(code);
        // An IQ completes once it is answered, so the reply has to be fed in before the wait
        // below. The other routes finish without help.
        if (route == CVXRequestRoute::XMPPIQ) {
            std::string id = waitForSentIQ(sentBefore + 1);
            EXPECT_EQ(server->sent().back()->attributeForName("code"), std::to_string(code));
            EXPECT_TRUE(server->reply(id, "result"));
        }
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
        switch (route) {
            case CVXRequestRoute::XMPPPresence:
                EXPECT_EQ(server->sent().size(), sentBefore + 1);
                EXPECT_EQ(server->sent().back()->name(), "presence");
                EXPECT_FALSE(response->status().isError());
                break;
            case CVXRequestRoute::XMPPIQ:
                EXPECT_FALSE(response->status().isError());
                break;
            case CVXRequestRoute::REST:
                EXPECT_EQ(response->body()->property("rest").toInt64(), code);
                EXPECT_EQ(server->sent().size(), sentBefore);
                break;
            case CVXRequestRoute::None:
                // The roster-keep code is the one code in the range allowed to have no route; it
                // must fail without sending anything.
                EXPECT_EQ(code, CVXRequestTypeRosterKeep);
                EXPECT_TRUE(response->status().isError());
                EXPECT_EQ(server->sent().size(), sentBefore);
                break;
        }
    }
}

}  // namespace
