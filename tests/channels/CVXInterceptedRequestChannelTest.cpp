/*
 * Drives the intercepted and the aggregate request channel with fakes and checks which steps a
 * request passes and what answer its sender gets. A request goes out through the interceptors that
 * accept its code, reaches the transport and comes back through them in reverse order, moving on
 * when an interceptor calls its controller. Both the blocking sendRequest and postRequest with a
 * result block are exercised. Back steps can run on other queues, so a test has to have its answer
 * before it reads the log, and the log has to outlive the interceptors and transports that write
 * to it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channels/request/CVXInterceptedRequestChannel.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "tests/channels/ChannelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::waitUntil;

// Collects lines from the test thread and the probes' queues, hence the lock around each access.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Swapping in an empty vector reads and clears in one locked step, so a later take sees
        // only what was added since this one.
        return std::exchange(lines, {});
    }
};

// Records where the walk passes. Its way back continues from another queue,
// as the login interceptors do from their own callbacks.
class ProbeInterceptor : public CVXRequestInterceptor {
public:
    ProbeInterceptor(std::string name, std::set<int64_t> codes, Log& log, bool intercepts = true)
        : name_(std::move(name)), codes_(std::move(codes)), log_(log), intercepts_(intercepts) {}

    bool acceptRequest(const CVXRequestPtr& request) override {
        return codes_.count(request->typeCode()) > 0;
    }
    // With intercepts false the channel skips interceptWithResult, yet the back step still runs.
    // The shorter expected walks below depend on that.
    bool implementsIntercept() const override { return intercepts_; }
    void interceptWithResult(const CVXRequestResultControllerPtr& controller) override {
        // The line is logged before the controller is called, because returnNext may run the
        // following steps before it comes back here.
        log_.add("out:" + name_);
        controller->returnNext();
    }
    bool implementsReturnBack() const override { return true; }
    void returnBackWithResult(const CVXRequestResultControllerPtr& controller) override {
        log_.add("back:" + name_);
        // The block copies the shared pointer, which keeps the controller alive until the queue
        // runs it. The back line is already in the log by then, so the order of lines does not
        // depend on the queue.
        queue_->async([controller] { controller->returnBack(); });
    }

private:
    std::string name_;
    std::set<int64_t> codes_;
    Log& log_;
    bool intercepts_;
    // One serial queue for each probe, so consecutive back steps of different probes continue from
    // different queues.
    platform::dispatch::QueuePtr queue_ = platform::dispatch::Queue::createSerial("probe");
};

// A transport that answers at once, or keeps the callbacks for the test to
// answer later.
class FakeTransport : public CVXFilterableRequestChannel {
public:
    FakeTransport(std::string name, std::set<uint64_t> codes, Log* log = nullptr)
        : name_(std::move(name)), codes_(std::move(codes)), log_(log) {}
    bool acceptRequestTypeCode(uint64_t code) override { return codes_.count(code) > 0; }
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override {
        record(request);
        return answer;
    }
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override {
        record(request);
        // The flag is read without the lock, so a test sets hold before it sends anything.
        if (hold) {
            std::lock_guard lock(mutex_);
            // The callback is moved in without being called. Clearing held then destroys it
            // unanswered, which is how a test makes the transport lose an answer.
            held.push_back(std::move(result));
        } else if (result) {
            // Runs on the caller's thread, before postRequest returns and with mutex_ free. An
            // empty result block is skipped.
            result(answer);
        }
    }
    // One response object per transport, so a test can compare pointers to see that the channel
    // passed on this very object and not a copy.
    CVXResponsePtr answer = CVXResponse::response();
    bool hold = false;
    std::mutex mutex_;
    std::vector<ResultBlock> held;
    std::vector<CVXRequestPtr> seen;

private:
    void record(const CVXRequestPtr& request) {
        std::lock_guard lock(mutex_);
        // Requests are recorded whether or not the code is in codes_; that set only answers
        // acceptRequestTypeCode.
        seen.push_back(request);
        if (log_) {
            log_->add("transport:" + name_);
        }
    }
    std::string name_;
    std::set<uint64_t> codes_;
    Log* log_;
};

// The login and logout pipeline as the infrastructure installs it.
struct Pipeline {
    // Declared first so that it is destroyed last: the transport and the probes inside the channel
    // point to it.
    Log log;
    std::shared_ptr<FakeTransport> transport =
        std::make_shared<FakeTransport>("rest", std::set<uint64_t>{19, 20, 21}, &log);
    std::shared_ptr<CVXInterceptedRequestChannel> channel =
        std::make_shared<CVXInterceptedRequestChannel>(transport);

    explicit Pipeline(bool intercepts) {
        // The order of this list is the outward order of the walk. Each name accepts one code, so
        // 19 meets three probes, 20 meets two, and 21 goes to the transport with no probe on its
        // way.
        for (auto [name, code] : std::vector<std::pair<std::string, int64_t>>{{"storage.login", 19},
                                                                              {"xmpp.login", 19},
                                                                              {"xmpp.logout", 20},
                                                                              {"sip.login", 19},
                                                                              {"sip.logout", 20}}) {
            channel->installInterceptor(
                std::make_shared<ProbeInterceptor>(name, std::set<int64_t>{code}, log, intercepts));
        }
    }
};

TEST(CVXInterceptedRequestChannel, WalkOrdersForLoginAndLogout) {
    struct Case {
        int64_t code;
        bool intercepts;
        std::vector<std::string> expected;
    };
    // Out lines follow the order of installation and back lines reverse it. For 20 that gives xmpp
    // then sip going out, and sip then xmpp coming back. Without intercept steps only the back
    // half remains around the transport.
    const std::vector<Case> cases = {
        {19,
         true,
         {"out:storage.login", "out:xmpp.login", "out:sip.login", "transport:rest",
          "back:sip.login", "back:xmpp.login", "back:storage.login"}},
        {19, false, {"transport:rest", "back:sip.login", "back:xmpp.login", "back:storage.login"}},
        {20,
         true,
         {"out:xmpp.logout", "out:sip.logout", "transport:rest", "back:sip.logout",
          "back:xmpp.logout"}},
        {20, false, {"transport:rest", "back:sip.logout", "back:xmpp.logout"}},
        {21, true, {"transport:rest"}},
    };
    for (const auto& c : cases) {
        for (bool blocking : {true, false}) {
            SCOPED_TRACE("code " + std::to_string(c.code) + (blocking ? " send" : " post"));
            // A fresh pipeline for each run, so its log and its list of seen requests start empty.
            Pipeline p(c.intercepts);
            auto request = CVXRequest::requestWithTypeCode(c.code);
            CVXResponsePtr response;
            if (blocking) {
                response = p.channel->sendRequest(request);
            } else {
                // Shared with the result block, which may still be leaving
                // the lock when the count is seen: they outlive this case.
                auto calls = std::make_shared<std::atomic<int>>(0);
                auto m = std::make_shared<std::mutex>();
                auto answer = std::make_shared<CVXResponsePtr>();
                p.channel->postRequest(request, [calls, m, answer](CVXResponsePtr r) {
                    std::lock_guard lock(*m);
                    *answer = std::move(r);
                    // Counted last and inside the lock, so a reader that sees 1 and then takes the
                    // lock finds the answer already stored.
                    ++*calls;
                });
                ASSERT_TRUE(waitUntil([&] { return *calls == 1; }));
                // Waits for the result block to leave its own lock before the answer is read.
                std::lock_guard lock(*m);
                response = *answer;
            }
            EXPECT_EQ(p.log.take(), c.expected);
            EXPECT_EQ(response, p.transport->answer);  // the transport's response, unchanged
            // Stops here unless exactly one request arrived, so that the index below is valid.
            ASSERT_EQ(p.transport->seen.size(), 1u);
            EXPECT_EQ(p.transport->seen[0], request);
        }
    }
}

// Covers the list of interceptors itself: a null entry is ignored, an interceptor installed twice
// takes part twice, and a single uninstall removes both of its entries.
TEST(CVXInterceptedRequestChannel, InstallAndUninstall) {
    Log log;
    auto transport = std::make_shared<FakeTransport>("rest", std::set<uint64_t>{19}, &log);
    CVXInterceptedRequestChannel channel(transport);
    auto twice = std::make_shared<ProbeInterceptor>("twice", std::set<int64_t>{19}, log);
    auto once = std::make_shared<ProbeInterceptor>("once", std::set<int64_t>{19}, log);
    channel.installInterceptor(twice);
    channel.installInterceptor(nullptr);
    channel.installInterceptor(once);
    channel.installInterceptor(twice);

    channel.sendRequest(CVXRequest::requestWithTypeCode(19));
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"out:twice", "out:once", "out:twice", "transport:rest",
                                        "back:twice", "back:once", "back:twice"}));

    channel.uninstallInterceptor(twice);
    channel.sendRequest(CVXRequest::requestWithTypeCode(19));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"out:once", "transport:rest", "back:once"}));

    channel.uninstallAllInterceptors();
    channel.sendRequest(CVXRequest::requestWithTypeCode(19));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"transport:rest"}));
}

// Answers on the way out without letting the request reach the server.
class ShortCircuit : public CVXRequestInterceptor {
public:
    bool acceptRequest(const CVXRequestPtr&) override { return true; }
    bool implementsIntercept() const override { return true; }
    void interceptWithResult(const CVXRequestResultControllerPtr& controller) override {
        // The controller already has a response on the way out, before the transport has answered.
        // Marking that object lets the test recognise it when it reaches the sender.
        controller->response()->body()->setProperty("cached", true);
        controller->returnCurrent();
    }
};

TEST(CVXInterceptedRequestChannel, ReturnCurrentEndsTheWalkWithoutServerContact) {
    auto transport = std::make_shared<FakeTransport>("rest", std::set<uint64_t>{21});
    CVXInterceptedRequestChannel channel(transport);
    // Both the interceptor and the transport accept 21, so an empty seen list comes from
    // returnCurrent and not from a code without a route.
    channel.installInterceptor(std::make_shared<ShortCircuit>());
    auto response = channel.sendRequest(CVXRequest::requestWithTypeCode(21));
    EXPECT_FALSE(response->status().isError());
    EXPECT_TRUE(response->body()->property("cached").toBool());
    EXPECT_TRUE(transport->seen.empty());
}

// Keeps the controller and never hands it on until the test says so.
class Stalling : public CVXRequestInterceptor {
public:
    bool acceptRequest(const CVXRequestPtr&) override { return true; }
    bool implementsReturnBack() const override { return true; }
    void returnBackWithResult(const CVXRequestResultControllerPtr& controller) override {
        std::lock_guard lock(mutex);
        // Holding a reference is what makes this a stall. If the last one went away, the walk
        // would count as dropped and be answered with a different error.
        kept = controller;
    }
    std::mutex mutex;
    CVXRequestResultControllerPtr kept;
};

TEST(CVXInterceptedRequestChannel, StalledWalkTimesOutAndItsLateEndTouchesNothingFreed) {
    testsupport::ScopedRequestTimeLimits limits(10, 0.1, 6);
    auto transport = std::make_shared<FakeTransport>("rest", std::set<uint64_t>{19});
    auto channel = std::make_shared<CVXInterceptedRequestChannel>(transport);
    auto stalling = std::make_shared<Stalling>();
    channel->installInterceptor(stalling);

    // Comes back with the time-out error while the controller still sits in kept, so the walk is
    // unfinished at this point.
    auto response = channel->sendRequest(CVXRequest::requestWithTypeCode(19));
    EXPECT_TRUE(response->status().isError());
    EXPECT_EQ(response->status().errorInfo(),
              platform::foundation::localizedString("ERROR_REQUEST_TIMEOUT"));
    EXPECT_EQ(response->status().errorCode(), kCVXRequestErrorNoResponse);

    // The walk ends after the sender gave up: its answer lands in the shared
    // slot, which is still alive (the sanitizers would report a freed one).
    // On a busy machine the walk may reach the stalling step only after the
    // sender gave up; wait for it there.
    CVXRequestResultControllerPtr kept;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(stalling->mutex);
        // Taking the pointer out under the same lock leaves the interceptor empty and hands the
        // walk to this test.
        kept = std::exchange(stalling->kept, nullptr);
        return kept != nullptr;
    }));
    // The test gives up its reference to the channel first, so the late end of the walk cannot
    // lean on it.
    channel.reset();
    kept->returnBack();
    kept->returnBack();  // a second end is ignored
}

TEST(CVXInterceptedRequestChannel, MissingTransportAnswerReachesTheSenderAsAFailure) {
    Log log;
    auto transport = std::make_shared<FakeTransport>("rest", std::set<uint64_t>{19});
    transport->answer = nullptr;  // a transport whose own limit passed
    CVXInterceptedRequestChannel channel(transport);
    channel.installInterceptor(
        std::make_shared<ProbeInterceptor>("login", std::set<int64_t>{19}, log));
    // 19 passes the probe and 21 does not, so a null answer is checked both with and without an
    // interceptor on the way.
    for (int64_t code : {19, 21}) {
        auto sent = channel.sendRequest(CVXRequest::requestWithTypeCode(code));
        ASSERT_TRUE(sent);
        EXPECT_TRUE(sent->status().isError());
        EXPECT_EQ(sent->status().errorInfo(),
                  platform::foundation::localizedString("ERROR_REQUEST_TIMEOUT"));
    }
    std::atomic<int> failures{0};
    channel.postRequest(CVXRequest::requestWithTypeCode(19), [&](CVXResponsePtr r) {
        // The weights separate the outcomes in one number: a single failure gives 1, a null or
        // successful answer gives 100, and a failure followed by such an answer gives 101.
        failures += (r && r->status().isError()) ? 1 : 100;
    });
    ASSERT_TRUE(waitUntil([&] { return failures.load() != 0; }));
    EXPECT_EQ(failures.load(), 1);
}

// Lets the walk go without handing it on, on the way out or back.
class Dropping : public CVXRequestInterceptor {
public:
    // The flag turns on exactly one of the two steps. Its empty body neither calls the controller
    // nor keeps it, so the walk ends once the last reference is gone.
    explicit Dropping(bool onTheWayOut) : onTheWayOut_(onTheWayOut) {}
    bool acceptRequest(const CVXRequestPtr&) override { return true; }
    bool implementsIntercept() const override { return onTheWayOut_; }
    void interceptWithResult(const CVXRequestResultControllerPtr&) override {}
    bool implementsReturnBack() const override { return !onTheWayOut_; }
    void returnBackWithResult(const CVXRequestResultControllerPtr&) override {}

private:
    bool onTheWayOut_;
};

TEST(CVXInterceptedRequestChannel, ADroppedWalkAnswersItsSenderOnceWithAnError) {
    // Limits beyond the test: the answer comes from the drop, not a clock.
    testsupport::ScopedRequestTimeLimits limits(5, 5, 5);
    const std::string dropped = platform::foundation::localizedString("ERROR_REQUEST_DROPPED");
    struct Case {
        const char* what;
        CVXRequestInterceptorPtr interceptor;
        bool transportDropsToo;
    };
    const std::vector<Case> cases = {
        {"an interceptor drops it on the way out", std::make_shared<Dropping>(true), false},
        {"an interceptor drops it on the way back", std::make_shared<Dropping>(false), false},
        {"the transport drops its callback", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        auto transport = std::make_shared<FakeTransport>("rest", std::set<uint64_t>{19});
        transport->hold = c.transportDropsToo;
        CVXInterceptedRequestChannel channel(transport);
        // The probe goes in ahead of the dropping interceptor. It has therefore already passed the
        // walk on when the outward drop happens, and is still waiting for its turn when the
        // backward one does.
        channel.installInterceptor(
            std::make_shared<ProbeInterceptor>("login", std::set<int64_t>{19}, log));
        if (c.interceptor) {
            channel.installInterceptor(c.interceptor);
        }

        std::mutex mutex;
        std::vector<CVXResponsePtr> answers;
        channel.postRequest(CVXRequest::requestWithTypeCode(19), [&](CVXResponsePtr r) {
            std::lock_guard lock(mutex);
            answers.push_back(std::move(r));
        });
        auto start = std::chrono::steady_clock::now();
        // A blocking send is left out when the transport holds its callbacks, because this same
        // thread releases them only further down.
        auto sent = c.transportDropsToo ? nullptr
                                        : channel.sendRequest(CVXRequest::requestWithTypeCode(19));
        if (c.transportDropsToo) {
            std::lock_guard lock(transport->mutex_);
            transport->held.clear();
        }
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return !answers.empty();
        }));
        // Leaves time for a wrong second answer to arrive, so that the count of one below means
        // something.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0]);
        EXPECT_TRUE(answers[0]->status().isError());
        EXPECT_EQ(answers[0]->status().errorInfo(), dropped);
        if (sent) {
            EXPECT_TRUE(sent->status().isError());
            EXPECT_EQ(sent->status().errorInfo(), dropped);
            // Four seconds is less than the five set for each limit above, so an answer within it
            // cannot have come from a time limit.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        }
    }
}

// The aggregate passes a request to a transport that accepts its code and answers with an error
// itself when there is none.
TEST(CVXAggregateRequestChannel, RoutesByCodeAndFailsUnroutedCodes) {
    Log log;
    auto xmpp = std::make_shared<FakeTransport>("xmpp", std::set<uint64_t>{1, 4}, &log);
    auto rest = std::make_shared<FakeTransport>("rest", std::set<uint64_t>{19, 38}, &log);
    CVXAggregateRequestChannel aggregate;
    aggregate.addRequestChannel(xmpp);
    aggregate.addRequestChannel(rest);
    // Adding a channel again must not deliver a request twice: codes 19 and 38 still log one line
    // for each request.
    aggregate.addRequestChannel(rest);

    for (auto [code, expected] :
         std::vector<std::pair<int64_t, std::string>>{{1, "transport:xmpp"},
                                                      {4, "transport:xmpp"},
                                                      {19, "transport:rest"},
                                                      {38, "transport:rest"}}) {
        EXPECT_FALSE(
            aggregate.sendRequest(CVXRequest::requestWithTypeCode(code))->status().isError());
        std::atomic<int> calls{0};
        aggregate.postRequest(CVXRequest::requestWithTypeCode(code),
                              [&](CVXResponsePtr) { ++calls; });
        // No waiting is needed, since the fake transport calls the block before postRequest
        // returns. The two expected log lines are one from the send and one from the post.
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(log.take(), (std::vector<std::string>{expected, expected})) << code;
    }

    // None of these is in either transport's set. As an unsigned code, -1 turns into the largest
    // 64-bit value.
    for (int64_t code : {0, 36, 52, -1}) {
        auto response = aggregate.sendRequest(CVXRequest::requestWithTypeCode(code));
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->status().isError()) << code;
        std::vector<CVXResponsePtr> delivered;
        aggregate.postRequest(CVXRequest::requestWithTypeCode(code),
                              [&](CVXResponsePtr r) { delivered.push_back(r); });
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_TRUE(delivered[0]->status().isError());
    }
    // The failures above were produced without touching a transport.
    EXPECT_TRUE(log.take().empty());

    // One removal is enough although rest was added twice, as the failing 19 shows.
    aggregate.removeRequestChannel(rest);
    EXPECT_TRUE(aggregate.sendRequest(CVXRequest::requestWithTypeCode(19))->status().isError());
    aggregate.removeAllRequestChannels();
    EXPECT_TRUE(aggregate.sendRequest(CVXRequest::requestWithTypeCode(1))->status().isError());
}

}  // namespace
