/*
 * Exercises the HTTP request path from reply parsing up to the channel. The first tests call the
 * static rules of CVXHTTPBaseRequestDoer directly, with no network. The fixture tests then send
 * requests through a channel to ShipTestDoer, which picks an endpoint of a local REST peer by type
 * code and stores the raw reply and the callback's queue label in the response body for the test
 * to inspect. Blocking and asynchronous sends are both covered, including failures and late
 * replies. The last two tests work on the registered doers instead of the test's own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "channels/http/CVXHTTPBaseRequestDoer.h"
#include "channels/http/CVXHTTPRequestChannel.h"
#include "channels/request/CVXInterceptedRequestChannel.h"
#include "platform/foundation/Bundle.h"
#include "tests/channels/ChannelTestSupport.h"
#include "tests/channels/http/RestServiceFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/ship/RestPeer.h"

namespace {

using platform::foundation::localizedString;
using testsupport::waitUntil;

// One row of the reply table: the JSON text and the status it must produce.
struct Rule {
    const char* reply;
    bool isError;
    int64_t errorCode;
    std::string errorInfo;
};

// An object under "Result" decides alone, even when the top level carries another code; otherwise
// the top level is read. Codes 0 and 1 are successes, a missing code counts as 0, and the other
// codes in the table are errors. A numeric string is converted, so "2" gives 2, while "busy" is an
// error with code 0. The largest unsigned 64-bit number ends up as -1 in the signed code.
TEST(CVXHTTPBaseRequestDoer, JsonReplyRule) {
    const std::vector<Rule> table = {
        {R"({"Result":{"errorCode":0}})", false, 0, ""},
        {R"({"Result":{"errorCode":1,"errorMessage":"fine"}})", false, 1, "fine"},
        {R"({"Result":{"errorCode":2,"errorMessage":"wrong password"}})", true, 2,
         "wrong password"},
        {R"({"Result":{"errorCode":-1}})", true, -1, ""},
        {R"({"Result":{"errorCode":18446744073709551615}})", true, -1, ""},
        {R"({"Result":{"errorCode":0},"errorCode":5,"errorMessage":"top"})", false, 0, ""},
        {R"({"errorCode":3,"errorMessage":"top"})", true, 3, "top"},
        {R"({"Result":{"token":"t"}})", false, 0, ""},
        {R"({})", false, 0, ""},
        {R"({"Result":{"errorCode":"2"}})", true, 2, ""},
        {R"({"Result":{"errorCode":"0"}})", false, 0, ""},
        {R"({"Result":{"errorCode":4,"errorMessage":12}})", true, 4, "12"},
        // No envelope inside "Result": the top level decides.
        {R"({"Result":"done","errorCode":7})", true, 7, ""},
        {R"({"Result":{"errorCode":"busy","errorMessage":"m"}})", true, 0, "m"},
        {R"([1,2])", true, kCVXHTTPErrorBadReply, "The server's reply is not a JSON object."},
        {R"("text")", true, kCVXHTTPErrorBadReply, "The server's reply is not a JSON object."},
    };
    for (const auto& c : table) {
        auto reply = CVXValue::parseJson(c.reply);
        // Every row must be valid JSON, since the rule under test takes a parsed value; the
        // dereference below relies on it.
        ASSERT_TRUE(reply) << c.reply;
        auto response = CVXHTTPBaseRequestDoer::responseForJSONReply(*reply);
        EXPECT_EQ(response->status().isError(), c.isError) << c.reply;
        EXPECT_EQ(response->status().errorCode(), c.errorCode) << c.reply;
        EXPECT_EQ(response->status().errorInfo(), c.errorInfo) << c.reply;
    }
}

// A plain reply is an error when it contains lower-case "error" anywhere, whatever the sentence
// means: "no error: all went well" fails, while "Error with a capital letter" and an empty reply
// pass.
TEST(CVXHTTPBaseRequestDoer, PlainReplyAndFailureRules) {
    for (auto [text, isError] :
         std::vector<std::pair<std::string, bool>>{{"<presence type='unavailable'/>", false},
                                                   {"Error with a capital letter", false},
                                                   {"no error: all went well", true},
                                                   {"", false}}) {
        EXPECT_EQ(CVXHTTPBaseRequestDoer::responseForPlainReply(text)->status().isError(), isError)
            << text;
    }
    platform::net::HttpResult failed;
    failed.errorCode = platform::net::kHttpErrorTimedOut;
    failed.errorDescription = "The request timed out.";
    failed.failureReason = "Operation timed out after 10000 ms";
    // The flag tells a GET from a POST. For the same failure a GET reports failureReason and a
    // POST reports errorDescription.
    auto get = CVXHTTPBaseRequestDoer::responseForFailure(failed, true);
    auto post = CVXHTTPBaseRequestDoer::responseForFailure(failed, false);
    EXPECT_TRUE(get->status().isError());
    EXPECT_EQ(get->status().errorCode(), platform::net::kHttpErrorTimedOut);
    EXPECT_EQ(get->status().errorInfo(), failed.failureReason);
    EXPECT_EQ(post->status().errorInfo(), failed.errorDescription);
}

// Null parameters are dropped, lists become JSON text, and booleans and numbers become plain text.
// Values are not escaped at this stage, so "a b&c" stays as it is.
TEST(CVXHTTPBaseRequestDoer, ParametersBecomePairs) {
    auto pairs = CVXHTTPBaseRequestDoer::pairsForParameters(
        CVXValue::map({{"name", "a b&c"},
                       {"page", 2},
                       {"on", true},
                       {"none", nullptr},
                       {"ids", CVXValue::list({1, 2})}}));
    // The pairs are expected in key order, not in the order written above, and "none" is absent.
    EXPECT_EQ(pairs, (platform::net::Pairs{
                         {"ids", "[1,2]"}, {"name", "a b&c"}, {"on", "true"}, {"page", "2"}}));
}

// A service of the test's own over the local REST peer, one operation per
// type code.
std::string gBase;
// Atomic because replies are counted on the channel's queue while the test thread reads. It is not
// reset between tests, so a test compares it with a value taken beforehand.
std::atomic<int> gCompletions{0};

class ShipTestDoer : public CVXHTTPBaseRequestDoer {
public:
    // Keep this list in step with the switch in doWithRequest. The switch has no default, so a
    // code accepted here without a case there would never reach the callback.
    bool acceptRequestTypeCode(uint64_t code) override {
        return code == 18 || code == 21 || code == 23 || code == 24 || code == 25 || code == 26 ||
               code == 38 || code == 42 || code == 50;
    }
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override {
        // Shared ending of all the operations. It copies the callback because the reply arrives
        // after doWithRequest has returned.
        auto done = [callback](CVXResponsePtr response, CVXValue reply) {
            auto* queue = platform::dispatch::Queue::current();
            // Outside any queue the label is empty, so a callback on the wrong thread shows up as
            // a mismatch in the tests.
            response->body()->setProperty("queue", queue ? queue->label() : "");
            response->body()->setProperty("reply", reply);
            ++gCompletions;
            callback(response);
        };
        CVXValue params(request->metadata());
        switch (request->typeCode()) {
            case 18:
                // The parameters are wrapped under one key; the peer's echo returns that key as
                // "entity" and its content as "fields".
                POST(gBase + "echo", CVXValue::map({{"UserEntity", params}}), done);
                break;
            case 21:
                GET(gBase + "echo", params, done);
                break;
            case 23:
                // The peer keeps this request open until releaseHeld, which lets tests decide when
                // the reply comes.
                GET(gBase + "hold", CVXValue(), done);
                break;
            case 24:
                GET(gBase + "status/500", CVXValue(), done);
                break;
            case 25:
                GET(gBase + "garbage", CVXValue(), done);
                break;
            case 26:
                GET(gBase + "nested", CVXValue::map({{"depth", 60000}}), done);
                break;
            case 38:
                // HTTP_GET and HTTP_POST apply the plain text rule to the reply, whereas GET and
                // POST expect JSON.
                HTTP_GET(gBase + "text", params, done);
                break;
            case 50:
                HTTP_POST(gBase + "text", params, done);
                break;
            // The multipart request is built by hand and goes through sendRaw, so this case has to
            // turn the raw result into a response itself.
            case 42: {
                platform::net::HttpRequest upload;
                upload.method = platform::net::HttpRequest::Method::Post;
                upload.url = gBase + "upload";
                upload.body = platform::net::HttpRequest::Body::Multipart;
                upload.parts.push_back(
                    {"file", "voice.amr", "audio/amr", params["DATA"].toString(), ""});
                sendRaw(std::move(upload), [done](const platform::net::HttpResult& result) {
                    // A transport failure is answered here and returns early, so that the callback
                    // runs once and the body is not parsed.
                    if (!result.ok) {
                        done(responseForFailure(result, false), CVXValue());
                        return;
                    }
                    // A body that does not parse becomes an empty value, so the callback is still
                    // reached.
                    auto reply = CVXValue::parseJson(result.body).value_or(CVXValue());
                    done(responseForJSONReply(reply), reply);
                });
                break;
            }
        }
    }
};

// Gives each test its own peer, doer and channel. The peer is declared first and so destroyed
// last, after the fixture has let go of the channel and the doer.
class HTTPChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        // Must be set before a request is sent, because ShipTestDoer reads it for each one. Paths
        // are appended directly, so the base has to end with a slash.
        gBase = peer.baseURL();
        doer = std::make_shared<CVXHTTPRequestDoer>(std::vector<CVXHTTPRequestDoerRegistration>{
            {"ShipTestDoer", [] { return std::make_shared<ShipTestDoer>(); }}});
        channel = std::make_shared<CVXHTTPRequestChannel>(doer);
    }

    // Copies the entries of a map into the request; any other value, including the default, leaves
    // it without parameters.
    CVXRequestPtr request(int64_t code, CVXValue params = CVXValue()) {
        auto r = CVXRequest::requestWithTypeCode(code);
        if (params.isMap()) {
            for (const auto& [k, v] : params.asMap()) {
                r->setObject(v, k);
            }
        }
        return r;
    }

    CVXResponsePtr post(const CVXRequestPtr& r) { return testsupport::postAndWait(*channel, r); }

    ship::RestPeer peer;
    std::shared_ptr<CVXHTTPRequestDoer> doer;
    std::shared_ptr<CVXHTTPRequestChannel> channel;
};

TEST_F(HTTPChannelTest, GetPostAndMultipartAgainstThePeer) {
    // Space, "&", "=", "/" and non-ASCII letters would split or damage a query that was not
    // escaped, so getting the same text back proves the round trip.
    const std::string odd = "a b&c=d/é 船";
    // Runs the same checks over the blocking send and the asynchronous post, which must give the
    // same answers.
    for (bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "send" : "post");
        auto send = [&](const CVXRequestPtr& r) {
            return blocking ? channel->sendRequest(r) : post(r);
        };

        auto got = send(request(21, CVXValue::map({{"NAME", odd}, {"PAGENUM", 3}})));
        ASSERT_FALSE(got->status().isError()) << got->status().errorInfo();
        EXPECT_EQ(got->body()->property("queue").toString(), "cvx.queue.requestchannel.http");
        const CVXValue& query = got->body()->property("reply")["Result"]["query"];
        EXPECT_EQ(query["NAME"].toString(), odd);
        // A query string carries only text, so the number 3 comes back as "3".
        EXPECT_EQ(query["PAGENUM"].toString(), "3");

        got = send(request(18, CVXValue::map({{"LOGINNAME", "alice"}, {"AGE", 30}})));
        ASSERT_FALSE(got->status().isError()) << got->status().errorInfo();
        const CVXValue& result = got->body()->property("reply")["Result"];
        EXPECT_EQ(result["entity"].toString(), "UserEntity");
        EXPECT_EQ(result["fields"]["LOGINNAME"].toString(), "alice");
        EXPECT_EQ(result["fields"]["AGE"].toInt64(), 30);

        // The length is given because the data holds a zero byte: without it the string would end
        // after the 6 bytes of "#!AMR\n" instead of holding all 9.
        std::string bytes("#!AMR\n\x00\x01\xff", 9);
        got = send(request(42, CVXValue::map({{"DATA", bytes}})));
        ASSERT_FALSE(got->status().isError()) << got->status().errorInfo();
        const CVXValue& part = got->body()->property("reply")["Result"]["parts"][0];
        EXPECT_EQ(part["name"].toString(), "file");
        EXPECT_EQ(part["filename"].toString(), "voice.amr");
        EXPECT_EQ(part["contentType"].toString(), "audio/amr");
        EXPECT_EQ(part["size"].toInt64(), 9);

        // The exchange itself succeeds; the word "error" in the text makes the response an error,
        // and the reply text is still kept.
        got = send(request(38, CVXValue::map({{"say", "an error occurred"}})));
        EXPECT_TRUE(got->status().isError());
        EXPECT_EQ(got->body()->property("reply").toString(), "an error occurred");
        got = send(request(50, CVXValue::map({{"say", "Saved"}})));
        EXPECT_FALSE(got->status().isError());
        EXPECT_EQ(got->body()->property("reply").toString(), "Saved");
    }
}

TEST_F(HTTPChannelTest, FailuresAreErrorsWithoutReply) {
    auto status = channel->sendRequest(request(24));
    EXPECT_TRUE(status->status().isError());
    // For a failed HTTP status the status number itself becomes the error code.
    EXPECT_EQ(status->status().errorCode(), 500);
    EXPECT_TRUE(status->body()->property("reply").isNull());

    auto garbage = channel->sendRequest(request(25));
    EXPECT_TRUE(garbage->status().isError());
    EXPECT_EQ(garbage->status().errorCode(), kCVXHTTPErrorBadReply);

    // A reply nested 60,000 deep is refused as a bad reply, not read.
    auto deep = channel->sendRequest(request(26));
    EXPECT_TRUE(deep->status().isError());
    EXPECT_EQ(deep->status().errorCode(), kCVXHTTPErrorBadReply);
    EXPECT_TRUE(deep->body()->property("reply").isNull());

    // A code no REST service serves fails at once, both ways.
    EXPECT_FALSE(channel->acceptRequestTypeCode(19));
    EXPECT_TRUE(channel->sendRequest(request(19))->status().isError());
    EXPECT_TRUE(post(request(19))->status().isError());
}

// Replies are delivered on the channel's queue, so a blocking send from that queue would wait for
// a callback that cannot run until the wait ends. The channel must answer with an error instead.
TEST_F(HTTPChannelTest, BlockingSendOnTheChannelQueueIsRefused) {
    CVXResponsePtr got;
    channel->channelQueue()->sync([&] { got = channel->sendRequest(request(21)); });
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->status().isError());
    EXPECT_EQ(got->status().errorInfo(),
              localizedString("ERROR_REQUEST_BLOCKING_ON_CHANNEL_QUEUE"));
}

TEST_F(HTTPChannelTest, ReplyAfterTheLimitIsAFailureAndTouchesNothingFreed) {
    testsupport::ScopedRequestTimeLimits limits(0.2, 15, 6);
    int before = gCompletions;
    auto got = channel->sendRequest(request(23));
    EXPECT_TRUE(got->status().isError());
    EXPECT_EQ(got->status().errorInfo(), localizedString("ERROR_REQUEST_TIMEOUT"));

    // The reply comes after the sender stopped waiting: the callback writes
    // into the shared slot, which must still be alive.
    ASSERT_TRUE(waitUntil([&] { return peer.heldCount() == 1; }));
    got.reset();
    peer.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return gCompletions == before + 1; }));
}

TEST_F(HTTPChannelTest, SlowServerThroughTheHttpClientLimitFails) {
    // The asynchronous send has no limit of its own: the client's time-out ends it.
    testsupport::ScopedRequestTimeLimits limits(0.2, 15, 6);
    auto got = post(request(23));
    EXPECT_TRUE(got->status().isError());
    // The code comes from the HTTP client, unlike the blocking send, which reports its own
    // localized time-out text.
    EXPECT_EQ(got->status().errorCode(), platform::net::kHttpErrorTimedOut);
    peer.releaseHeld();
}

// Each registered doer, and the composite built from all of them, must answer a foreign code or a
// null request exactly once with the unsupported error, rather than stay silent.
TEST(CVXHTTPRequestDoer, EveryServiceAnswersACodeItDoesNotServeAsUnsupported) {
    auto queue = platform::dispatch::Queue::createSerial("test.unsupported");
    std::vector<std::pair<std::string, CVXHTTPRequestDoerPtr>> doers;
    for (const auto& registration : CVXRegisteredRequestDoers()) {
        doers.emplace_back(registration.className, registration.factory());
    }
    auto composite = std::make_shared<CVXHTTPRequestDoer>(CVXRegisteredRequestDoers());
    doers.emplace_back("the composite", composite);
    for (auto& [name, doer] : doers) {
        // Answers are expected on this serial queue, which is what lets the empty sync below flush
        // out a second one.
        doer->setDoerQueue(queue);
        // A code no service serves, and no request at all.
        const uint64_t foreign = 9999;
        // Guards the test's premise: if a doer served this code, the checks below would prove
        // nothing.
        ASSERT_FALSE(doer->acceptRequestTypeCode(foreign)) << name;
        for (CVXRequestPtr request : {CVXRequest::requestWithTypeCode(foreign), CVXRequestPtr()}) {
            SCOPED_TRACE(name + (request ? " for code " + std::to_string(foreign) : " for none"));
            std::mutex mutex;
            std::vector<CVXResponsePtr> answers;
            doer->doWithRequest(request, [&](CVXResponsePtr r) {
                std::lock_guard lock(mutex);
                answers.push_back(std::move(r));
            });
            ASSERT_TRUE(testsupport::waitUntil([&] {
                std::lock_guard lock(mutex);
                return !answers.empty();
            }));
            queue->sync([] {});  // a second answer would be queued by now
            // Locked only after the sync. Holding the mutex during it could deadlock, with a
            // callback waiting for the mutex and the sync waiting for that callback.
            std::lock_guard lock(mutex);
            // Stops the test before answers[0] is read if the count is wrong.
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_TRUE(answers[0]->status().isError());
            EXPECT_EQ(answers[0]->status().errorCode(), kCVXHTTPErrorUnsupported);
        }
    }
}

TEST(CVXHTTPRequestDoer, RegisteredDoerIsFoundAndRemadeWithItsQueue) {
    auto names = CVXHTTPRequestDoer::defaultDoer()->doerClassNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "CVXRestDoerProbe"), names.end());

    auto channel = std::make_shared<CVXHTTPRequestChannel>();
    EXPECT_TRUE(channel->acceptRequestTypeCode(9001));
    auto first = channel->sendRequest(CVXRequest::requestWithTypeCode(9001));
    ASSERT_FALSE(first->status().isError());
    EXPECT_EQ(first->body()->property("queue").toString(), "cvx.queue.requestchannel.http");

    // After the purge the same channel must still get an answer on its own queue, so a doer made
    // anew has to be given the queue again.
    CVXHTTPRequestDoer::defaultDoer()->purgeCache();
    auto second = channel->sendRequest(CVXRequest::requestWithTypeCode(9001));
    ASSERT_FALSE(second->status().isError());
    EXPECT_EQ(second->body()->property("queue").toString(), "cvx.queue.requestchannel.http");
}

}  // namespace
