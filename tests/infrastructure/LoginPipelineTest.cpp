// One login end to end against the local ship: REST, SIP registration, XMPP
// authentication and the stores; the failures each peer can cause; a
// reconnection after the XMPP server restarts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXRequestInterceptor.h"
#include "channels/sip/SIPPhone.h"
#include "channels/xmpp/XMPPStream.h"
#include "core/CVXDataStorager.h"
#include "core/CVXInteractionTargetMapper.h"
#include "core/CVXNotificationNames.h"
#include "core/CVXResourceStorager.h"
#include "infrastructure/CVXLoginRequestInterceptors.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Log.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tools/ship/RestPeer.h"

using namespace std::chrono_literals;
using platform::foundation::localizedString;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using testsupport::LocalShip;
using testsupport::waitUntil;

namespace {

// Fragments the cases look for inside a dialog's text: 1008 for a login failure told by the SIP
// step, 1006 for a connection failure told by the XMPP step.
const std::string kDialog1008 = "错误码：1008";
const std::string kDialog1006 = "错误码：1006";

// The dialogs and toasts posted for the user interface, in order.
// The dialogs and toasts posted while it lives. A handler may still run on
// another thread while the log goes (a stream's late disconnect): it writes
// to state it shares with the log, never to a log that is gone.
class Notices {
public:
    Notices() {
        for (const char* name : {kCVXAppErrorInfoNotification, kCVXAppToastNotification}) {
            // The handler captures its own shared pointer to the state, not this, so the state
            // lasts until the last running handler has let go of it.
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [state = state_](const Notification& n) {
                    std::lock_guard lock(state->mutex);
                    if (n.name == kCVXAppToastNotification) {
                        state->toasts.push_back(n.userInfo[kCVXAppToastKeyCode].toString());
                    } else {
                        state->dialogs.push_back(n.userInfo[kCVXAppErrorKeyMessage].toString());
                    }
                    state->senders.push_back(senderOf(n));
                }));
        }
    }
    ~Notices() {
        for (auto token : tokens_) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    std::vector<std::string> dialogs() {
        std::lock_guard lock(state_->mutex);
        return state_->dialogs;
    }
    std::vector<std::string> toasts() {
        std::lock_guard lock(state_->mutex);
        return state_->toasts;
    }
    std::string lastToast() {
        std::lock_guard lock(state_->mutex);
        // An empty string stands for no toast so far, which is what the cases that end before the
        // XMPP step expect.
        return state_->toasts.empty() ? "" : state_->toasts.back();
    }
    // Which interceptor posted each notice, in order of posting.
    std::vector<std::string> senders() {
        std::lock_guard lock(state_->mutex);
        return state_->senders;
    }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->dialogs.clear();
        state_->toasts.clear();
        state_->senders.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> dialogs, toasts, senders;
    };
    static std::string senderOf(const Notification& n) {
        // The notice's object is the interceptor that posted it; the cast to a concrete type tells
        // the two apart. "none" means the notice had no object of the CVXObject kind.
        auto sender = n.object.object<CVXObject>();
        if (std::dynamic_pointer_cast<CVXSIPLoginRequestInterceptor>(sender)) {
            return "sip";
        }
        if (std::dynamic_pointer_cast<CVXXMPPLoginRequestInterceptor>(sender)) {
            return "xmpp";
        }
        return sender ? "other" : "none";
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<NotificationCenter::Token> tokens_;
};

// A TCP port that accepts connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in addr is still 0, so the kernel picks a free one, and getsockname below reads
        // back which.
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // Nothing ever calls accept: the kernel completes the handshake for connections in the
        // backlog, so a client sees itself connected and then waits for bytes that never come.
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { close(fd_); }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// One answer of a posted request, counted.
struct Answer {
    std::mutex mutex;
    CVXResponsePtr response;
    // Raised after the response is stored, so once wait sees a count above zero the response can
    // be read. Tests compare it with 1 to catch a second answer.
    std::atomic<int> calls{0};
    CVXRequestChannel::ResultBlock block() {
        // The callback points at this Answer, which must therefore stay in scope until the request
        // has been answered.
        return [this](CVXResponsePtr r) {
            std::lock_guard lock(mutex);
            response = std::move(r);
            ++calls;
        };
    }
    // Returns on the first answer. After a time-out the failure is recorded and the result is
    // null, hence the ASSERT_TRUE on responses in the tests.
    CVXResponsePtr wait(std::chrono::milliseconds limit = 30s) {
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, limit));
        std::lock_guard lock(mutex);
        return response;
    }
};

// Stands behind the five login and logout steps when installed before the
// request channel was first used: on the way back it is called first, so it
// meets the REST answer before any step has connected or switched anything.
class WatchingInterceptor : public CVXRequestInterceptor {
public:
    // Weakly: the infrastructure's request channel holds the interceptor.
    explicit WatchingInterceptor(std::weak_ptr<CorvexInfrastructure> infrastructure)
        : infrastructure_(std::move(infrastructure)) {}
    // Logouts are not accepted, so the logout at the end of a test adds nothing to seen.
    bool acceptRequest(const CVXRequestPtr& request) override {
        return request->typeCode() == CVXRequestTypeUserLogin;
    }
    bool implementsReturnBack() const override { return true; }
    void returnBackWithResult(const CVXRequestResultControllerPtr& controller) override {
        if (auto infrastructure = infrastructure_.lock()) {
            std::lock_guard lock(mutex_);
            auto response = controller->response();
            seen_.push_back({response && !response->status().isError(),
                             infrastructure->xmppStream()->isConnected(),
                             infrastructure->dataStorager()->storagerIdentifier()});
        }
        // Hands the answer on to the login steps; without it they would never get it and the login
        // would stay open. The lock is already released, so those steps run outside it.
        controller->returnBack();
    }
    struct Seen {
        bool restSucceeded;
        bool streamConnected;
        std::string store;
    };
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::weak_ptr<CorvexInfrastructure> infrastructure_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Counts the disconnections the system asked for (those without an error).
class RequestedDisconnects : public XMPPStreamDelegate {
public:
    void xmppStreamDidDisconnect(XMPPStream&, const std::string& error) override {
        if (error.empty()) {
            ++count;
        }
    }
    std::atomic<int> count{0};
};

// The ship and the phone are started once for the suite, while the infrastructure is made anew by
// each test, mostly through makeInfrastructure. A registration left on the phone would meet the
// next test, so TearDown takes down an infrastructure that is still there.
class LoginPipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ship_ = new LocalShip();
        phone_ = new sippeers::TestPhone("login");
    }
    static void TearDownTestSuite() {
        delete phone_;
        delete ship_;
    }

    void SetUp() override { ASSERT_TRUE(ship_->ok()) << "local ship in " << ship_->dir(); }
    void TearDown() override {
        if (infrastructure) {
            infrastructure->tearDown();
            infrastructure.reset();
        }
    }

    void makeInfrastructure(CVXValue overrides = CVXValue::map({}),
                            std::chrono::milliseconds connectTimeout = 10s) {
        CorvexInfrastructureOptions options;
        options.variables = ship_->variables();
        // Overrides go in last and win over the ship's variables, so a case can point a single
        // server elsewhere and keep the rest real.
        for (const auto& [key, value] : overrides.asMap()) {
            options.variables.set(key, value);
        }
        options.phone = phone_->phone;
        options.xmppConnectTimeout = connectTimeout;
        // A dropped connection is tried again within moments, not seconds.
        options.xmppReconnectDelays = std::pair{100ms, 400ms};
        infrastructure = CorvexInfrastructure::create(options);
        infrastructure->setUp();
    }

    // Returns without waiting, so that a test can post a second login or tear down while this one
    // is pending.
    void postLogin(Answer& answer, const std::string& login, const std::string& password) {
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogin);
        request->setProperty("loginname", login);
        request->setProperty("password", password);
        infrastructure->requestChannel()->postRequest(request, answer.block());
    }
    CVXResponsePtr login(const std::string& login, const std::string& password) {
        Answer answer;
        postLogin(answer, login, password);
        auto response = answer.wait();
        EXPECT_EQ(answer.calls, 1);
        return response;
    }
    CVXResponsePtr logout(const std::string& token) {
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogout);
        request->setProperty("token", token);
        Answer answer;
        infrastructure->requestChannel()->postRequest(request, answer.block());
        return answer.wait();
    }

    // Nothing registered, connected or switched is left behind.
    void expectNothingLeft() {
        EXPECT_FALSE(phone_->phone->identifier().has_value());
        // The stream may take a moment to close, so it is polled; the registration must already be
        // gone when the login answers and is checked once.
        EXPECT_TRUE(waitUntil([&] { return !infrastructure->xmppStream()->isConnected(); }, 5s));
        // With no account open the data storager goes by the name "default", while the resource
        // storager has no identifier at all.
        EXPECT_EQ(infrastructure->dataStorager()->storagerIdentifier(), "default");
        EXPECT_FALSE(infrastructure->resourceStorager()->storagerIdentifier().has_value());
    }

    static LocalShip* ship_;
    static sippeers::TestPhone* phone_;
    testsupport::ScopedTempHome home;
    Notices notices;
    std::shared_ptr<CorvexInfrastructure> infrastructure;
};

LocalShip* LoginPipelineTest::ship_ = nullptr;
sippeers::TestPhone* LoginPipelineTest::phone_ = nullptr;

TEST_F(LoginPipelineTest, LogsInOutAndInAgain) {
    makeInfrastructure();
    const std::string name = LocalShip::kPassenger;
    // The second round shows that a logout leaves the phone, the stream and the stores fit for
    // another login.
    for (int round = 0; round < 2; ++round) {
        notices.clear();
        auto response = login(name, ship_->password(name));
        ASSERT_TRUE(response);
        ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
        auto user = response->body()->property("user").object<CVXExpandoObject>();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->property("loginname").toString(), name);
        EXPECT_TRUE(phone_->phone->identifier().has_value());
        EXPECT_TRUE(infrastructure->xmppStream()->isConnected());
        EXPECT_EQ(infrastructure->xmppStream()->myJID()->full(), name + "@ship.local/Corvex");
        EXPECT_EQ(infrastructure->dataStorager()->storagerIdentifier(), name);
        EXPECT_EQ(infrastructure->resourceStorager()->storagerIdentifier(), name);
        auto images = infrastructure->resourceStorager()->pathForResourceType(
            kCVXResourceTypeImage, kCVXResourceMaskUser, true);
        ASSERT_TRUE(images);
        EXPECT_NE(images->string().find("/" + name + "/"), std::string::npos);
        // Storing something proves the account's store is really open, not just named after the
        // account.
        CVXStatusInfo error = infrastructure->dataStorager()->storeObject(
            CVXValue("aboard"), "probe", kCVXRecordTypeAny);
        EXPECT_FALSE(error.isError()) << error.errorInfo();
        EXPECT_TRUE(notices.dialogs().empty());
        // Exact equality: one connection attempt and nothing else, both toasts posted by the XMPP
        // step.
        EXPECT_EQ(notices.toasts(),
                  (std::vector<std::string>{kCVXAppToastConnecting, kCVXAppToastConnected}));
        EXPECT_EQ(notices.senders(), (std::vector<std::string>{"xmpp", "xmpp"}));

        auto out = logout(response->body()->property("token").toString());
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->status().isError()) << out->status().errorInfo();
        EXPECT_FALSE(phone_->phone->identifier().has_value());
        EXPECT_TRUE(waitUntil([&] { return !infrastructure->xmppStream()->isConnected(); }, 5s));
    }
}

// The log at its most verbose, with the XMPP and SIP libraries' own lines,
// through a login and a logout: neither the password nor the session token
// is in it, and only its owner can read it.
TEST_F(LoginPipelineTest, TheLogOfALoginHoldsNoSecret) {
    namespace fs = std::filesystem;
    namespace log = platform::log;
    fs::path file = platform::foundation::FilePaths::library() / "corvex.log";
    std::error_code error;
    ASSERT_TRUE(log::logToFile(file, error)) << error.message();
    // Level and destination of the log belong to the whole process, so they are put back even when
    // an ASSERT leaves the test early.
    struct Restore {
        ~Restore() {
            log::setLevel(log::Level::Info);
            log::logToStandardError();
        }
    } restore;
    log::setLevel(log::Level::Trace);

    // A phone of its own: the library's log level is set when its core starts.
    sippeers::TestPhone phone("login-log");
    CorvexInfrastructureOptions options;
    options.variables = ship_->variables();
    options.phone = phone.phone;
    infrastructure = CorvexInfrastructure::create(options);
    infrastructure->setUp();

    const std::string name = LocalShip::kPassenger;
    const std::string password = ship_->password(name);
    // Searching for an empty text succeeds at position 0, so an empty password or token would make
    // the checks below meaningless.
    ASSERT_FALSE(password.empty());
    auto response = login(name, password);
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    const std::string token = response->body()->property("token").toString();
    ASSERT_FALSE(token.empty());
    auto out = logout(token);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->status().isError()) << out->status().errorInfo();
    // Torn down before the flush, so that lines written on the way down are in the file when it is
    // read.
    infrastructure->tearDown();
    infrastructure.reset();
    log::flush();

    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // These two finds prove that the login and the SIP library did write to this file. Otherwise
    // an empty log would pass the checks for password and token.
    EXPECT_NE(text.find("login of " + name + ": stores opened"), std::string::npos) << text;
    EXPECT_NE(text.find("liblinphone"), std::string::npos);
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_EQ(text.find(token), std::string::npos);
    // Masks the mode down to the group and other bits: 0600 leaves none, 0640 would leave group
    // read and fail.
    auto others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(file).permissions() & others, fs::perms::none);
}

TEST_F(LoginPipelineTest, EachFailureTellsTheUserAndLeavesNothingBehind) {
    SilentServer silent;
    ship::RestPeer rest;
    ASSERT_TRUE(rest.start());
    const std::string restBase = rest.baseURL();
    // Clears earlier replies first, so that each case meets its own canned body and not the
    // previous one's.
    auto canned = [&](const std::string& body) {
        rest.clearReplies();
        ship::CannedReply reply;
        reply.body = body;
        rest.setReply("POST", "/user/service/rest/sso/login", reply);
    };

    // One row per failure: whom to log in as, which variables to replace, and what the user is
    // then told. dialogs holds fragments searched for in the posted texts, in order, and prepare
    // may be null.
    struct Case {
        const char* what;
        std::string login;
        std::string password;
        CVXValue overrides;
        std::function<void()> prepare;
        std::string errorInfo;  // empty: any error text
        std::vector<std::string> dialogs;
        std::string lastToast;
        // Short only where the time-out is what the case is about.
        std::chrono::milliseconds connectTimeout = 10s;
    };
    const std::string p = ship_->password(LocalShip::kPassenger);
    const std::vector<Case> cases = {
        // A wrong password is told as one by the account module, not as a
        // network fault by the pipeline.
        {"REST refuses the password",
         LocalShip::kPassenger,
         "wrong",
         CVXValue::map({}),
         nullptr,
         "",
         {},
         ""},
        {"REST login answers another error",
         LocalShip::kPassenger,
         p,
         CVXValue::map({{"URL_REST_USER", restBase}}),
         [&] { canned(R"({"Result":{"errorCode":2,"errorMessage":"closed"}})"); },
         "closed",
         {kDialog1008},
         ""},
        {"registrar answers 403",
         LocalShip::kWithoutSIPAccount,
         ship_->password(LocalShip::kWithoutSIPAccount),
         CVXValue::map({}),
         nullptr,
         "Forbidden",
         {},
         ""},
        {"XMPP refuses the password",
         LocalShip::kOtherXMPPPassword,
         ship_->password(LocalShip::kOtherXMPPPassword),
         CVXValue::map({}),
         nullptr,
         localizedString("ERROR_USERNAME_OR_PASSWORD_WRONG"),
         {kDialog1006},
         kCVXAppToastDisconnected},
        {"XMPP server never answers",
         LocalShip::kPassenger,
         p,
         CVXValue::map({{"URL_XMPP_SERVER", silent.server()}}),
         nullptr,
         localizedString("ERROR_CONNECT_SERVER_TIMEOUT"),
         {kDialog1006},
         kCVXAppToastDisconnected,
         500ms},
        {"reply without a user",
         "10000001",
         "pw",
         CVXValue::map({{"URL_REST_USER", restBase}}),
         [&] { canned(R"({"Result":{"errorCode":0,"token":"t-1"}})"); },
         localizedString("ERROR_LOGIN_NO_USER"),
         {kDialog1008},
         ""},
        {"login name is not an account name",
         "../../ab",
         "pw",
         CVXValue::map({{"URL_REST_USER", restBase}}),
         [&] {
             // The reply is a success and repeats the very name that was asked for, so the form of
             // the name is what fails the login, and it must do so before a store is opened under
             // it.
             canned(R"({"Result":{"errorCode":0,"token":"t-2",)"
                    R"("user":{"id":7,"loginname":"../../ab"}}})");
         },
         localizedString("ERROR_LOGIN_BAD_NAME"),
         {kDialog1008},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeInfrastructure(c.overrides, c.connectTimeout);
        if (c.prepare) {
            c.prepare();
        }
        notices.clear();
        auto response = login(c.login, c.password);
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->status().isError());
        if (!c.errorInfo.empty()) {
            EXPECT_EQ(response->status().errorInfo(), c.errorInfo);
        }
        expectNothingLeft();
        auto dialogs = notices.dialogs();
        // ASSERT, not EXPECT: the loop indexes both lists and relies on equal lengths. A row
        // without dialogs must have posted none.
        ASSERT_EQ(dialogs.size(), c.dialogs.size());
        for (size_t i = 0; i < dialogs.size(); ++i) {
            EXPECT_NE(dialogs[i].find(c.dialogs[i]), std::string::npos) << dialogs[i];
        }
        // A failed REST login is told by the SIP login step, everything about
        // the connection by the XMPP login step.
        for (const auto& sender : notices.senders()) {
            // A row expecting just the 1008 dialog wants "sip" for each notice. Otherwise it is
            // "xmpp", for the 1006 dialog and for the toasts around it; a row with no notices
            // never gets here.
            EXPECT_EQ(sender, c.dialogs == std::vector<std::string>{kDialog1008} ? "sip" : "xmpp");
        }
        EXPECT_EQ(notices.lastToast(), c.lastToast);
        infrastructure->tearDown();
    }
    rest.stop();
}

TEST_F(LoginPipelineTest, ASecondLoginAnswersTheFirstAndTearDownTheSecond) {
    // The XMPP server never answers, so each login stays pending there.
    SilentServer silent;
    // Twenty seconds is longer than the ten that first is waited for, so the time-out cannot be
    // what answers it.
    makeInfrastructure(CVXValue::map({{"URL_XMPP_SERVER", silent.server()}}), 20s);
    const std::string name = LocalShip::kPassenger;
    Answer first, second;
    postLogin(first, name, ship_->password(name));
    // Being registered shows that the first login is past the SIP step, so the second one meets it
    // while it is pending.
    ASSERT_TRUE(waitUntil([&] { return phone_->phone->identifier().has_value(); }, 10s));
    postLogin(second, name, ship_->password(name));
    auto superseded = first.wait(10s);
    ASSERT_TRUE(superseded);
    EXPECT_TRUE(superseded->status().isError());
    EXPECT_EQ(superseded->status().errorInfo(), localizedString("ERROR_LOGIN_SUPERSEDED"));
    EXPECT_EQ(second.calls, 0);

    infrastructure->tearDown();
    // tearDown answers the pending login with an error; the five seconds here are far below the
    // connect time-out.
    auto ended = second.wait(5s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->status().isError());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(phone_->phone->identifier().has_value());
}

TEST_F(LoginPipelineTest, AReconnectionAuthenticatesAgain) {
    // A server of its own, so that restarting it disturbs nobody else.
    testsupport::ProsodyServer xmpp;
    const std::string name = LocalShip::kPassenger;
    // The account goes into the server's storage while the server starts.
    bool added = false;
    std::thread adding([&] { added = xmpp.addUser(name, ship_->password(name)); });
    bool started = xmpp.start();
    // Joined before the ASSERTs: added may be read only then, and leaving the scope with a
    // joinable thread would end the process.
    adding.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(added);
    // Only the XMPP settings move to this server; REST and SIP stay with the ship, so the account
    // needs the same password in both places.
    makeInfrastructure(CVXValue::map({
        {"URL_XMPP_DOMAIN", testsupport::ProsodyServer::kDomain},
        {"URL_XMPP_SERVER", "127.0.0.1:" + std::to_string(xmpp.port())},
        {"STR_XMPP_CA_FILE", xmpp.caFile()},
    }));
    auto response = login(name, ship_->password(name));
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();

    notices.clear();
    xmpp.stop();
    // The drop is awaited before the restart, so that the Connected toast below belongs to the new
    // connection.
    ASSERT_TRUE(waitUntil([&] { return notices.lastToast() == kCVXAppToastDisconnected; }, 10s));
    ASSERT_TRUE(xmpp.start());
    EXPECT_TRUE(waitUntil([&] { return notices.lastToast() == kCVXAppToastConnected; }, 20s))
        << notices.lastToast();
    EXPECT_TRUE(infrastructure->xmppStream()->isConnected());
    // The drop was told once, then the new connection.
    auto toasts = notices.toasts();
    // At least Disconnected, Connecting and Connected. The count is a lower bound, so the toasts
    // are checked from the end: with three of them, size - 2 is index 1, the Connecting one.
    ASSERT_GE(toasts.size(), 3u);
    EXPECT_EQ(toasts[toasts.size() - 2], kCVXAppToastConnecting);
    EXPECT_TRUE(phone_->phone->identifier().has_value());
}

TEST_F(LoginPipelineTest, AnInterceptorInstalledBeforeFirstUseRunsBehindTheLoginSteps) {
    makeInfrastructure();
    auto watcher = std::make_shared<WatchingInterceptor>(infrastructure);
    // Must come before login, whose postRequest is the first use of the request channel; that
    // order puts the watcher behind the login steps.
    infrastructure->installRequestInterceptor(watcher);
    const std::string name = LocalShip::kPassenger;
    auto response = login(name, ship_->password(name));
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    auto seen = watcher->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].restSucceeded);
    // Seen before the login steps acted on the answer: REST has succeeded, but the stream is down
    // and the store is still the default one.
    EXPECT_FALSE(seen[0].streamConnected);
    EXPECT_EQ(seen[0].store, "default");
    // The steps behind it still ran.
    EXPECT_TRUE(infrastructure->xmppStream()->isConnected());
    EXPECT_EQ(infrastructure->dataStorager()->storagerIdentifier(), name);
    logout(response->body()->property("token").toString());
}

TEST_F(LoginPipelineTest, TearDownDisconnectsOnlyAConnectedStream) {
    const std::string name = LocalShip::kPassenger;
    auto queue = platform::dispatch::Queue::createSerial("test.disconnects");
    for (bool loggedOutFirst : {false, true}) {
        SCOPED_TRACE(loggedOutFirst ? "stream down" : "stream up");
        makeInfrastructure();
        auto disconnects = std::make_shared<RequestedDisconnects>();
        infrastructure->xmppStream()->addDelegate(disconnects, queue);
        auto response = login(name, ship_->password(name));
        ASSERT_TRUE(response);
        ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
        if (loggedOutFirst) {
            logout(response->body()->property("token").toString());
            ASSERT_TRUE(waitUntil([&] { return disconnects->count == 1; }, 5s));
        }
        // Expected to be 0 in the first round and 1 in the second, where the logout has already
        // disconnected the stream.
        int before = disconnects->count;
        infrastructure->tearDown();
        if (loggedOutFirst) {
            // Nothing happening cannot be waited for, so a second disconnection gets half a second
            // to show up.
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(disconnects->count, before);
        } else {
            EXPECT_TRUE(waitUntil([&] { return disconnects->count == before + 1; }, 5s));
        }
        infrastructure->xmppStream()->removeDelegate(disconnects.get());
        infrastructure.reset();
    }
}

// What the target mapper remembered for one account is gone by the time the
// login or logout has answered, not some time later.
TEST_F(LoginPipelineTest, TheTargetMapperForgetsItsAnswersWithTheAccount) {
    makeInfrastructure();
    // The mapper is called statically, with the container to ask passed in. This fake one supplies
    // the public accounts, while the real login and logout below make the mapper forget.
    auto provider = std::make_shared<testsupport::FakeContainer>();
    auto publics = provider->add<coretest::FakePublicManager>("CVXPublicManager");
    // This must be a name not asked about before, or a remembered answer could spoil the first
    // check.
    const std::string peer = coretest::unique("news@ship.local");
    auto kind = [&] {
        auto message = std::make_shared<CVXChatMessage>();
        message->setPeer(peer);
        // A new message each time with the same peer: an unchanged answer comes from the memory
        // for that peer, not from the message object.
        return CVXInteractionTargetMapper::targetFromMessage(message, provider.get())->type();
    };
    EXPECT_EQ(kind(), kCVXTargetTypeUser);
    // Following the peer would make it public, yet the earlier answer is what comes back until the
    // login clears it.
    publics->follow(peer);
    EXPECT_EQ(kind(), kCVXTargetTypeUser);  // remembered

    const std::string name = LocalShip::kPassenger;
    auto response = login(name, ship_->password(name));
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    // The login dropped the memory, so the mapper asked again and now sees the followed account.
    EXPECT_EQ(kind(), kCVXTargetTypePublic);

    publics->unfollowAll();
    EXPECT_EQ(kind(), kCVXTargetTypePublic);  // remembered
    logout(response->body()->property("token").toString());
    // Checked with no waiting: if the answers were dropped after the logout replied, the old
    // Public could still come back here.
    EXPECT_EQ(kind(), kCVXTargetTypeUser);
}

}  // namespace
