// The authorization manager against the local ship: logins and their
// outcomes, the stored credentials, logout, re-login, automatic login, the
// server's notices and the end of the account initialization.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "channels/request/CVXInterceptedMessageChannel.h"
#include "channels/request/CVXMessageChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "core/CVXModuleServices.h"
#include "core/CVXNotificationNames.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"

using namespace std::chrono_literals;
using nlohmann::json;
using platform::foundation::localizedString;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using shipmodules::LoginAnswer;
using shipmodules::LogoutAnswer;
using shipmodules::RequestCounter;
using testsupport::EventLog;
using testsupport::LocalShip;
using testsupport::waitUntil;

namespace {

const std::string kMismatchText =
    "账号与密码不匹配，请再检测您的网络是否连接Corvex_wifi,如还有疑问请咨询5楼客服中心的工作人员。";
const std::string kApologyText =
    "对不起亲，我们正在排查网络故障，请稍后再试，带来不便敬请谅解，如还有疑问请咨询5楼客服中心的工"
    "作人员。错误码：1002";

// The error dialogs the authorization manager itself posted. A late post on
// another thread writes to state it shares with the log, never to a log
// that is gone.
class Dialogs {
public:
    Dialogs() {
        token_ = NotificationCenter::defaultCenter().addObserver(
            kCVXAppErrorInfoNotification, [state = state_](const Notification& n) {
                if (!n.object.object<CVXAuthorizationManager>()) {
                    return;
                }
                std::lock_guard lock(state->mutex);
                state->texts.push_back(n.userInfo[kCVXAppErrorKeyMessage].toString());
            });
    }
    ~Dialogs() { NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<std::string> take() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->texts, {});
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> texts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    NotificationCenter::Token token_;
};

// Logins against the local ship.
class AuthorizationTest : public shipmodules::ShipModuleTest {
protected:
    // The privacy choices of each profile update the ship's server took, in
    // the order they came.
    std::vector<CVXValue> privacyRecords() {
        std::vector<CVXValue> records;
        for (const auto& request : ship->rest.requests()) {
            if (request.path.find("user/updateuser") == std::string::npos) {
                continue;
            }
            json user = json::parse(request.body, nullptr, false)["UserEntity"];
            auto flag = [&](const char* key) {
                const json& v = user[key];
                return v.is_boolean()  ? int64_t(v.get<bool>())
                       : v.is_number() ? v.get<int64_t>()
                                       : -1;
            };
            records.push_back(CVXValue::map(
                {{"hideRoom", flag("hideroomtelephone")}, {"canSearch", flag("cansearch")}}));
        }
        return records;
    }
};

TEST_F(AuthorizationTest, FailedLoginsTellTheUserAndChangeNothing) {
    Dialogs dialogs;
    EventLog events({CVXEvent::UserAuthorized});
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::optional<std::string> password;
        std::optional<ship::CannedReply> reply;
        std::string dialog;  // empty: none
        int64_t errorCode;
        std::string errorInfo;  // empty: not checked
    };
    const std::vector<Case> cases = {
        {"wrong password", LocalShip::kPassenger, "wrong", std::nullopt, kMismatchText, 50001,
         "wrong login name or password"},
        {"a code of the server's own", LocalShip::kPassenger, password(),
         ship::CannedReply{200, R"({"Result":{"errorCode":7,"errorMessage":"closed"}})"},
         kApologyText, 7, "closed"},
        {"the service fails", LocalShip::kPassenger, password(),
         ship::CannedReply{500, "down", "text/plain"}, kApologyText, 0, ""},
        {"no login name", std::nullopt, password(), std::nullopt, "", 0,
         localizedString("ERROR_LOGIN_NO_CREDENTIALS")},
        {"no password", LocalShip::kPassenger, std::nullopt, std::nullopt, "", 0,
         localizedString("ERROR_LOGIN_NO_CREDENTIALS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ship->rest.clearReplies();
        ship->rest.clearRequests();
        if (c.reply) {
            ship->rest.setReply("POST", "/user/service/rest/sso/login", *c.reply);
        }
        LoginAnswer answer;
        auth->authorizeWithLoginname(c.name, c.password, answer.block());
        auto [status, identity] = answer.wait();
        EXPECT_TRUE(status.isError());
        if (c.errorCode != 0) {
            EXPECT_EQ(status.errorCode(), c.errorCode);
        }
        if (!c.errorInfo.empty()) {
            EXPECT_EQ(status.errorInfo(), c.errorInfo);
        }
        EXPECT_FALSE(identity);
        EXPECT_FALSE(auth->currentIdentifier());
        EXPECT_FALSE(auth->wasAuthorized());
        EXPECT_EQ(dialogs.take(),
                  c.dialog.empty() ? std::vector<std::string>{} : std::vector{c.dialog});
        EXPECT_EQ(ship->rest.requests().size(), c.dialog.empty() ? 0u : 1u);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(events.entries().empty());
}

TEST_F(AuthorizationTest, ASuccessMarksAnIncompleteProfile) {
    const json complete = {{"id", 3000},         {"loginname", LocalShip::kPassenger},
                           {"name", "Ada"},      {"realname", "Ada Demo"},
                           {"phone", "0812345"}, {"usertype", 1}};
    auto without = [&](std::initializer_list<const char*> keys) {
        json user = complete;
        for (auto key : keys) {
            user.erase(key);
        }
        return user;
    };
    json emptyName = complete;
    emptyName["realname"] = "";
    struct Case {
        const char* what;
        json user;
        int64_t serverCode;
        int64_t errorCode;
    };
    // The screens read 1 and 2 on a success as "fill in your profile"; a
    // server's own success code 1 reads the same, and so it stays.
    const std::vector<Case> cases = {
        {"complete", complete, 0, 0},
        {"neither real name nor phone: the name counts", without({"realname", "phone"}), 0, 1},
        {"an empty real name", emptyName, 0, 1},
        {"no phone", without({"phone"}), 0, 2},
        {"the server's own 1 on a complete profile", complete, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cannedLogin(c.user, c.serverCode);
        auto [status, identity] = login();
        EXPECT_FALSE(status.isError()) << status.errorInfo();
        EXPECT_EQ(status.errorCode(), c.errorCode);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->token, "t-canned");
        EXPECT_EQ(identity->identifier, "3000");
        EXPECT_EQ(identity->loginname, LocalShip::kPassenger);
        EXPECT_EQ(identity->peer, std::string(LocalShip::kPassenger) + "@ship.local");
        EXPECT_EQ(auth->currentIdentifier(), identity);
        // The canned token is unknown to the service: the logout fails there
        // and still logs out.
        EXPECT_TRUE(logout().isError());
    }
}

TEST_F(AuthorizationTest, ALoginAnswersThenAnnouncesThenStoresWhatWasTyped) {
    EventLog events({CVXEvent::UserAuthorized});
    // The server spells the account its own way; the typed name is stored.
    cannedLogin({{"id", 3000}, {"loginname", LocalShip::kPassenger}, {"realname", "Ada"}});
    const std::string typed = "Ada-Demo";
    std::atomic<bool> storedAtFinish{true};
    std::atomic<size_t> eventsAtFinish{1};
    LoginAnswer answer;
    auto record = answer.block();
    auth->authorizeWithLoginname(typed, password(),
                                 [&](const CVXStatusInfo& s, const auto& identity) {
                                     storedAtFinish = auth->wasAuthorized();
                                     eventsAtFinish = events.entries().size();
                                     record(s, identity);
                                 });
    auto [status, identity] = answer.wait();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    EXPECT_FALSE(storedAtFinish);
    EXPECT_EQ(eventsAtFinish, 0u);
    ASSERT_TRUE(events.waitFor(CVXEvent::UserAuthorized));
    EXPECT_EQ(events.of(CVXEvent::UserAuthorized)[0].argument["identifier"].object(), identity);
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));

    // The name stays in the user defaults, the password goes to the keychain.
    std::string text = defaultsText();
    EXPECT_NE(text.find(CVXAuthorizationManager::kStoreKey), std::string::npos) << text;
    EXPECT_NE(text.find(typed), std::string::npos) << text;
    EXPECT_EQ(text.find(password()), std::string::npos) << text;
    EXPECT_EQ(text.find("password"), std::string::npos) << text;
    EXPECT_EQ(keychainPassword(typed), password());

    // The automatic login sends what was typed.
    ship->rest.clearRequests();
    LoginAnswer again;
    auth->authorizeWithCallback(again.block());
    EXPECT_FALSE(std::get<0>(again.wait()).isError());
    auto sent = ship->rest.lastRequestTo("sso/login");
    ASSERT_TRUE(sent);
    EXPECT_EQ(json::parse(sent->body)["UserEntity"]["loginname"], typed);
    EXPECT_EQ(json::parse(sent->body)["UserEntity"]["pwd"], password());
}

TEST_F(AuthorizationTest, ReloginEvenWhenItsLogoutFails) {
    EventLog events({CVXEvent::UserAuthorized, CVXEvent::UserUnauthorized});
    auto [status, first] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(first);
    ASSERT_TRUE(events.waitFor(CVXEvent::UserAuthorized));
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));

    // Re-login: out with isReauthorize, in again with the stored credentials;
    // the old identity stays current until the new one replaces it.
    LoginAnswer relogin;
    auth->reauthorizeWithCallback(relogin.block());
    EXPECT_EQ(auth->currentIdentifier(), first);
    auto [restatus, second] = relogin.wait();
    ASSERT_FALSE(restatus.isError()) << restatus.errorInfo();
    ASSERT_TRUE(second);
    EXPECT_NE(second->token, first->token);
    EXPECT_EQ(auth->currentIdentifier(), second);
    ASSERT_TRUE(events.waitFor(CVXEvent::UserUnauthorized));
    auto out = events.of(CVXEvent::UserUnauthorized)[0].argument;
    EXPECT_EQ(out["identifier"].object(), first);
    EXPECT_EQ(out["isReauthorize"], CVXValue(true));
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));

    // A re-login whose logout fails still logs in again.
    ship->rest.setReply("POST", "/user/service/rest/sso/logout", {500, "down", "text/plain"});
    LoginAnswer despite;
    auth->reauthorizeWithCallback(despite.block());
    auto [third, thirdIdentity] = despite.wait();
    EXPECT_FALSE(third.isError()) << third.errorInfo();
    ASSERT_TRUE(thirdIdentity);
    ASSERT_TRUE(events.waitFor(CVXEvent::UserUnauthorized, 2));
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));
}

TEST_F(AuthorizationTest, LogoutAndAutomaticLogin) {
    EventLog events({CVXEvent::UserUnauthorized});
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(identity);
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));

    // A logout whose request fails still logs out, announces it and forgets
    // the credentials; the identity is gone at once.
    ship->rest.setReply("POST", "/user/service/rest/sso/logout", {500, "down", "text/plain"});
    events.clear();
    LogoutAnswer logoutAnswer;
    auth->unauthorizeWithCallback(logoutAnswer.block());
    EXPECT_FALSE(auth->currentIdentifier());
    EXPECT_TRUE(std::get<0>(logoutAnswer.wait()).isError());
    ASSERT_TRUE(events.waitFor(CVXEvent::UserUnauthorized));
    auto out = events.of(CVXEvent::UserUnauthorized)[0].argument;
    EXPECT_EQ(out["identifier"].object(), identity);
    EXPECT_EQ(out["isReauthorize"], CVXValue(false));
    EXPECT_FALSE(auth->wasAuthorized());
    EXPECT_FALSE(keychainPassword(LocalShip::kPassenger));

    // Nobody to log out: no logout sent, nothing announced, a success at once.
    // (What the login started, such as the public accounts' sync, may still
    // reach the ship meanwhile.)
    ship->rest.clearReplies();
    ship->rest.clearRequests();
    events.clear();
    EXPECT_FALSE(logout().isError());
    for (const auto& request : ship->rest.requests()) {
        EXPECT_EQ(request.path.find("/logout"), std::string::npos) << request.path;
    }
    EXPECT_TRUE(events.entries().empty());

    // The automatic login of a later start, from what the last login stored.
    login();
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));
    EXPECT_FALSE(logout().isError());
    EXPECT_FALSE(auth->wasAuthorized());
    login();
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));
    // The process ends without a logout (the application is closed).
    startContainer();
    EXPECT_TRUE(auth->wasAuthorized());
    EXPECT_FALSE(auth->currentIdentifier());
    LoginAnswer automatic;
    auth->authorizeWithCallback(automatic.block());
    auto [autoStatus, autoIdentity] = automatic.wait();
    EXPECT_FALSE(autoStatus.isError()) << autoStatus.errorInfo();
    ASSERT_TRUE(autoIdentity);
    EXPECT_EQ(autoIdentity->loginname, LocalShip::kPassenger);
}

TEST_F(AuthorizationTest, AnOldEntryWithAPasswordMovesToTheKeychain) {
    ship.reset();
    platform::foundation::UserDefaults::standard().setObject(
        CVXAuthorizationManager::kStoreKey,
        CVXValue::map({{"loginname", LocalShip::kPassenger}, {"password", password()}}));
    startContainer();
    EXPECT_TRUE(auth->wasAuthorized());
    std::string text = defaultsText();
    EXPECT_EQ(text.find(password()), std::string::npos) << text;
    EXPECT_NE(text.find(LocalShip::kPassenger), std::string::npos) << text;
    EXPECT_EQ(keychainPassword(LocalShip::kPassenger), password());
    LoginAnswer automatic;
    auth->authorizeWithCallback(automatic.block());
    EXPECT_FALSE(std::get<0>(automatic.wait()).isError());

    // A new password (changed on the account screen) is what logs in next.
    auth->updateStoredPassword("changed");
    EXPECT_EQ(keychainPassword(LocalShip::kPassenger), "changed");
    EXPECT_EQ(defaultsText().find("changed"), std::string::npos);
}

// The filters that stand between the message channel and the modules hold
// the infrastructure themselves: a container torn down must still let go of
// it, set up a moment before or not.
TEST_F(AuthorizationTest, ATornDownContainerLetsGoOfItsInfrastructure) {
    for (bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "just set up");
        startContainer();
        if (loggedIn) {
            ASSERT_FALSE(std::get<0>(login()).isError());
        }
        std::weak_ptr<CorvexInfrastructure> infrastructure = ship->infrastructure;
        ASSERT_FALSE(infrastructure.expired());
        auth.reset();  // the test's own hold on a module
        ship.reset();
        EXPECT_TRUE(waitUntil([&] { return infrastructure.expired(); }, 10s));
    }
}

TEST_F(AuthorizationTest, ConflictAndReconnectionNotices) {
    EventLog events({CVXEvent::LoginConflict, CVXEvent::InitializeEnd});
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(events.waitFor(CVXEvent::InitializeEnd));
    ASSERT_TRUE(waitUntil([&] { return presences->count == 1; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return auth->wasAuthorized(); }, 5s));

    deliverNotice("lcft");
    ASSERT_TRUE(events.waitFor(CVXEvent::LoginConflict));
    EXPECT_EQ(events.of(CVXEvent::LoginConflict)[0].argument, CVXValue());
    EXPECT_EQ(auth->currentIdentifier(), identity);
    EXPECT_TRUE(auth->wasAuthorized());

    deliverNotice("srcn");
    deliverNotice("ntfy");
    ASSERT_TRUE(waitUntil([&] { return presences->count == 2; }, 5s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(presences->count, 2);
    EXPECT_EQ(events.of(CVXEvent::LoginConflict).size(), 1u);
}

// The account initialization: a handler of the test's own holds it open.
class InitializationTest : public AuthorizationTest {
protected:
    void SetUp() override {
        AuthorizationTest::SetUp();
        ship->container->accountLifecycle()->registerInitializationHandler(
            [this](const auto&) {
                ++entered;
                waitUntil([this] { return released.load(); }, 10s);
            },
            "STR_INITIAL_TEST");
    }
    // A login through the form, with its privacy choices.
    CVXStatusInfo loginWithForm(const std::string& typed, int hideRoom, int canSearch) {
        LoginAnswer answer;
        auth->authorizeUsingBlock(
            [&](const std::shared_ptr<CVXLoginInfo>& info) {
                info->setProperty("username", LocalShip::kPassenger);
                info->setProperty("password", typed);
                info->setProperty("hideRoom", hideRoom);
                info->setProperty("canSearch", canSearch);
            },
            answer.block());
        return std::get<0>(answer.wait());
    }

    std::atomic<int> entered{0};
    std::atomic<bool> released{false};
};

TEST_F(InitializationTest, TheEndAppliesTheFormOfItsOwnLoginAndAnnouncesOnce) {
    EventLog events({CVXEvent::InitializeEnd});
    // A failed login's form is dropped with it.
    EXPECT_TRUE(loginWithForm("wrong", 1, 0).isError());
    released = true;
    login();
    ASSERT_TRUE(events.waitFor(CVXEvent::InitializeEnd));
    ASSERT_TRUE(waitUntil([&] { return presences->count == 1; }, 5s));
    EXPECT_TRUE(privacyRecords().empty());
    EXPECT_FALSE(logout().isError());

    // The form of a successful login reaches the profile of its account.
    events.clear();
    EXPECT_FALSE(loginWithForm(password(), 1, 0).isError());
    ASSERT_TRUE(events.waitFor(CVXEvent::InitializeEnd));
    ASSERT_TRUE(waitUntil([&] { return presences->count == 2; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return !privacyRecords().empty(); }, 5s));
    auto records = privacyRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], CVXValue::map({{"hideRoom", 1}, {"canSearch", 0}}));
}

TEST_F(InitializationTest, ALogoutDuringInitializationEndsItQuietly) {
    EventLog events({CVXEvent::InitializeEnd, CVXEvent::FinalizeEnd, CVXEvent::UserUnauthorized});
    EXPECT_FALSE(loginWithForm(password(), 1, 1).isError());
    ASSERT_TRUE(waitUntil([&] { return entered == 1; }, 5s));
    EXPECT_FALSE(logout().isError());
    ASSERT_TRUE(events.waitFor(CVXEvent::UserUnauthorized));
    released = true;
    ASSERT_TRUE(events.waitFor(CVXEvent::InitializeEnd));
    ASSERT_TRUE(events.waitFor(CVXEvent::FinalizeEnd));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(privacyRecords().empty());
    EXPECT_EQ(presences->count, 0);
}

}  // namespace
