// The container's own requests (application settings, feedback, call log)
// through the assembled infrastructure against the local ship's REST peer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tools/ship/RestPeer.h"

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::waitUntil;

namespace {

// One answer, counted.
template <class T>
struct AppAnswer {
    std::mutex mutex;
    std::optional<T> value;
    // wait polls this without the lock; block raises it after storing the value, so a count above
    // zero means the value is there.
    std::atomic<int> calls{0};
    auto block() {
        // The returned callback points at this object, so the AppAnswer has to outlive any call
        // still to come.
        return [this](T v) {
            std::lock_guard lock(mutex);
            value = std::move(v);
            ++calls;
        };
    }
    T wait() {
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 10s));
        std::this_thread::sleep_for(20ms);  // a second answer would be here by now
        EXPECT_EQ(calls, 1);
        std::lock_guard lock(mutex);
        // After a time-out there is no value and a default T comes back: for a BodyAnswer a null
        // pointer, which the tests check for.
        return value.value_or(T{});
    }
};
using BodyAnswer = AppAnswer<std::shared_ptr<CVXExpandoObject>>;
using StatusAnswer = AppAnswer<CVXStatusInfo>;

// Each test gets its own home, peer and container, while one phone serves the whole suite. Members
// go in reverse order, so the container is destroyed before the peer and the home it worked with.
class CorvexManagerAppRequestsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { phone_ = new sippeers::TestPhone("container"); }
    static void TearDownTestSuite() {
        delete phone_;
        phone_ = nullptr;
    }

    void SetUp() override {
        // The peer must be listening first: its base URL goes into the variables the container is
        // created with.
        ASSERT_TRUE(peer.start());
        const std::string base = peer.baseURL();
        // create takes a function that makes the infrastructure. It holds its own copy of base, so
        // it does not depend on this local; phone_ is static and needs no capture.
        container = CorvexManager::create([base] {
            CorvexInfrastructureOptions options;
            options.variables = CVXValue::map({{"URL_REST_USER", base},
                                               {"URL_APP_DOWNLOAD", base + "app/"},
                                               {"STR_APP_VERSION", "1.2"}});
            options.phone = phone_->phone;
            return CorvexInfrastructure::create(options);
        });
        ASSERT_TRUE(container->setUp());
    }
    void TearDown() override {
        // The container stops first, while the peer can still answer what is under way.
        container->tearDown();
        peer.stop();
    }

    // The peer's last request: its path and its JSON body.
    std::pair<std::string, json> last() {
        auto r = peer.lastRequest();
        EXPECT_TRUE(r);
        // Parsing without exceptions turns a malformed body into a discarded value, so the
        // comparison in the test fails instead of a throw ending it.
        return r ? std::make_pair(r->path, json::parse(r->body, nullptr, false))
                 : std::make_pair(std::string(), json());
    }

    static sippeers::TestPhone* phone_;
    testsupport::ScopedTempHome home;
    ship::RestPeer peer;
    std::shared_ptr<CorvexManager> container;
};

sippeers::TestPhone* CorvexManagerAppRequestsTest::phone_ = nullptr;

TEST_F(CorvexManagerAppRequestsTest, AppSettingsReachTheCallbackAsABodyEvenOnFailure) {
    ship::ShipManifest manifest;
    manifest.bundleVersion = "1.2.1";
    manifest.summary = "Deck plans";
    manifest.wifiSSID = "Aurora";
    manifest.imageAllowed = false;
    peer.setManifest(manifest);
    BodyAnswer settings;
    container->getAppSettingWithCallback(settings.block());
    auto body = settings.wait();
    ASSERT_TRUE(body);
    // The manifest's 1.2.1 is newer than the STR_APP_VERSION of 1.2 from SetUp, so there is an
    // update, and its address below is the URL_APP_DOWNLOAD from SetUp.
    EXPECT_EQ(body->property("hasUpdate"), CVXValue(1));
    EXPECT_EQ(body->property("updateVersion").toString(), "1.2.1");
    EXPECT_EQ(body->property("updateSummary").toString(), "Deck plans");
    EXPECT_EQ(body->property("preferredSSID").toString(), "Aurora");
    EXPECT_EQ(body->property("canImageSent"), CVXValue(false));
    EXPECT_EQ(body->property("updateUrl").toString(), peer.baseURL() + "app/");

    // No manifest: the callback still comes, with a body and no settings in it.
    peer.setReply("GET", "/app/Corvex.plist", {404, "gone", "text/plain"});
    BodyAnswer failed;
    container->getAppSettingWithCallback(failed.block());
    body = failed.wait();
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->property("hasUpdate").isNull());
    EXPECT_TRUE(body->property("preferredSSID").isNull());
}

TEST_F(CorvexManagerAppRequestsTest, FeedbackPostsTheRecordAndHandsBackTheStatus) {
    StatusAnswer sent;
    // The first block fills in the record and the second receives the status. The caller's
    // "username" travels as "name" inside FeedbackEntity; the other four fields keep their names.
    container->feedbackUsingBlock(
        [](CVXExpandoObject& record) {
            record.setProperty("username", "alice");
            record.setProperty("title", "Cabin 7012");
            record.setProperty("content", "冷气太冷");
            record.setProperty("email", "alice@example.org");
            record.setProperty("tel", "0812345678");
        },
        sent.block());
    auto status = sent.wait();
    EXPECT_FALSE(status.isError()) << status.errorInfo();
    auto [path, body] = last();
    EXPECT_EQ(path, "/user/service/rest/feedback/saveFeedback");
    EXPECT_EQ(body, json({{"FeedbackEntity",
                           {{"name", "alice"},
                            {"title", "Cabin 7012"},
                            {"content", "冷气太冷"},
                            {"email", "alice@example.org"},
                            {"tel", "0812345678"}}}}));

    // The server's refusal is the status the caller gets.
    peer.setReply("POST", "/user/service/rest/feedback",
                  {200, R"({"Result":{"errorCode":2,"errorMessage":"feedback closed"}})"});
    StatusAnswer refused;
    container->feedbackUsingBlock(
        [](CVXExpandoObject& record) {
            for (const char* name : {"username", "title", "content", "email", "tel"}) {
                record.setProperty(name, "x");
            }
        },
        refused.block());
    status = refused.wait();
    EXPECT_TRUE(status.isError());
    // The reply came with HTTP status 200, so the refusal is read from errorCode and errorMessage
    // in its body.
    EXPECT_EQ(status.errorCode(), 2);
    EXPECT_EQ(status.errorInfo(), "feedback closed");
}

TEST_F(CorvexManagerAppRequestsTest, CallLogCarriesBothEndsAsLoginNames) {
    // One recipe for both uploads below, so that the login is what differs between the accepted
    // entry and the refused one. It never sets fromUser.
    auto fill = [](CVXExpandoObject& record) {
        record.setProperty("toUser", "20000002@ship.local");
        record.setProperty("type", 1);
        record.setProperty("status", 1);
        record.setProperty("content", "2");
        record.setProperty("duration", 75);
        record.setProperty("startDate", "2026-12-14 09:30:00");
    };
    // Logged in on the local ship through the authorization module.
    testsupport::LocalShip localShip;
    ASSERT_TRUE(localShip.ok()) << localShip.dir();
    // This test talks to the container in ship and to ship.rest; the fixture's own container and
    // peer are not used here.
    testsupport::ShipContainer ship(localShip, phone_->phone);
    ASSERT_TRUE(ship.ok());
    auto auth = ship.container->authorizationManager<CVXAuthorizationManager>();
    ASSERT_TRUE(auth);
    AppAnswer<CVXStatusInfo> login;
    // The login callback takes a second argument that AppAnswer has no place for, so the lambda
    // drops it and passes on the status.
    auto loggedIn = login.block();
    auth->authorizeWithLoginname(
        testsupport::LocalShip::kPassenger, localShip.password(testsupport::LocalShip::kPassenger),
        [loggedIn](const CVXStatusInfo& status, const auto&) { loggedIn(status); });
    ASSERT_FALSE(login.wait().isError());

    StatusAnswer sent;
    ship.container->uploadCallLogUsingBlcok(fill, sent.block());
    auto status = sent.wait();
    EXPECT_FALSE(status.isError()) << status.errorInfo();
    // Asked for by path, because requests the modules send after the login may arrive later than
    // the call log.
    auto r = ship.rest.lastRequestTo("/log/saveLog");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "/user/service/rest/log/saveLog");
    EXPECT_EQ(json::parse(r->body, nullptr, false),
              json({{"AppLogEntity",
                     {{"fromUser", "10000001"},
                      {"toUser", "20000002"},
                      {"content", "2"},
                      {"duration", 75},
                      {"type", 1},
                      {"status", 1},
                      {"startTime", "2026-12-14 09:30:00"}}}}));

    // Nobody logged in: an entry without a caller is refused before it is sent.
    AppAnswer<CVXStatusInfo> logout;
    auth->unauthorizeWithCallback(logout.block());
    EXPECT_FALSE(logout.wait().isError());
    // Without this the entry uploaded above would still be found by the last check.
    ship.rest.clearRequests();
    StatusAnswer anonymous;
    ship.container->uploadCallLogUsingBlcok(fill, anonymous.block());
    status = anonymous.wait();
    EXPECT_TRUE(status.isError());
    EXPECT_NE(status.errorInfo().find("fromUser"), std::string::npos) << status.errorInfo();
    // The modules' own requests of the login may still come in; no call log.
    EXPECT_FALSE(ship.rest.lastRequestTo("/log/saveLog"));
}

TEST_F(CorvexManagerAppRequestsTest, WithoutSetUpEveryCallbackFailsAtOnce) {
    container->tearDown();
    BodyAnswer settings;
    container->getAppSettingWithCallback(settings.block());
    // Settings have no status to carry the failure, so here a body that is not null is the whole
    // answer.
    EXPECT_TRUE(settings.wait());
    StatusAnswer feedback;
    container->feedbackUsingBlock([](CVXExpandoObject&) {}, feedback.block());
    EXPECT_TRUE(feedback.wait().isError());
    StatusAnswer callLog;
    container->uploadCallLogUsingBlcok([](CVXExpandoObject&) {}, callLog.block());
    EXPECT_TRUE(callLog.wait().isError());
    // Nothing was sent, neither by these three calls nor by the set-up before them.
    EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
