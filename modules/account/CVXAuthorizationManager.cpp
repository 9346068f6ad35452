/*
 * Logs the account in and out, holds the identity of the current session and keeps the login name
 * and password for the next automatic login. The login methods end in p_login, whose answer
 * p_loginReturned handles on the module queue: it sets the identity, calls back, publishes the
 * event and stores the credentials. Logging out an identity with a token removes them again,
 * whatever the server answers. currentIdentifier_ is guarded by identityMutex_; the login form and
 * the session identity belong to the module queue. Attempt numbers tie a form to the answer of its
 * own login.
 */
#include "modules/account/CVXAuthorizationManager.h"

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "core/CVXModuleServices.h"
#include "core/CVXNotificationNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Log.h"

CVX_REGISTER_MODULE(CVXAuthorizationManager)

namespace {

using platform::foundation::Keychain;
using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

// The server's code for a login name and password that do not match.
constexpr int64_t kLoginMismatch = 50001;

const char* const kMismatchText =
    "账号与密码不匹配，请再检测您的网络是否连接Corvex_wifi,如还有疑问请咨询5楼客服中心的工作人员。";
const char* const kApologyText =
    "对不起亲，我们正在排查网络故障，请稍后再试，带来不便敬请谅解，如还有疑问请咨询5楼客服中心的工"
    "作人员。错误码：";

std::string loginFailureText(int64_t errorCode) {
    return errorCode == kLoginMismatch ? std::string(kMismatchText)
                                       : std::string(kApologyText) + "1002";
}

bool isMissingText(const CVXValue& value) {
    return value.toString().empty();
}

}  // namespace

CVXAuthorizationManager::CVXAuthorizationManager(const CVXModuleArgs& args)
    : CVXModule(args), bus_(CVXEventBus::sharedInstance()) {}

CVXAuthorizationManager::~CVXAuthorizationManager() {
    bus_->unsubscribeForToken(initializeEndToken_);
}

void CVXAuthorizationManager::setupWithContainer(CVXModuleContainer&) {
    // The bus gets a weak pointer, so the subscription does not keep the manager alive and its
    // destructor can run.
    std::weak_ptr<CVXAuthorizationManager> weakSelf = weak_from_this();
    if (auto setter = bus_->subscribeEvent(CVXEvent::InitializeEnd,
                                           [weakSelf](const std::string&, const CVXValue&) {
                                               if (auto self = weakSelf.lock()) {
                                                   self->p_initializeEnded();
                                               }
                                           })) {
        setter->setToken()(&initializeEndToken_);
    }
    if (auto channel = messageChannel.lock()) {
        channel->addDelegate(shared_from_this(), moduleQueue);
    }
    // An entry written before passwords moved to the keychain is moved now.
    std::optional<std::string> loginname, password;
    // Both results are thrown away: the move is a side effect of p_getOnQueue.
    p_getLoginname(&loginname, &password);
}

void CVXAuthorizationManager::teardownWithContainer(CVXModuleContainer&) {
    bus_->unsubscribeForToken(initializeEndToken_);
    initializeEndToken_ = 0;
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
}

std::shared_ptr<CVXAuthorizationIdentifier> CVXAuthorizationManager::currentIdentifier() {
    std::lock_guard lock(identityMutex_);
    return currentIdentifier_;
}

void CVXAuthorizationManager::p_setCurrentIdentifier(
    std::shared_ptr<CVXAuthorizationIdentifier> identity) {
    std::lock_guard lock(identityMutex_);
    currentIdentifier_ = std::move(identity);
}

// --- login -----------------------------------------------------------------

void CVXAuthorizationManager::authorizeUsingBlock(const LoginInfoBlock& block, LoginFinish finish) {
    auto info = std::make_shared<CVXLoginInfo>();
    if (block) {
        block(info);
    }
    // Numbers this login so that its answer finds its own form. If the form came with attempt 4
    // and a login without a form takes 5, a failure of 5 leaves the form alone, as 4 is not 5.
    const uint64_t attempt = ++lastAttempt_;
    dispatchAsyncOnQueue(moduleQueue, queueTag, [this, self = shared_from_this(), info, attempt] {
        loginInfo_ = info;
        loginInfoAttempt_ = attempt;
        // The new form belongs to no account yet; an identity left from an earlier form would let
        // p_initializeEnded use up this one before its login was answered.
        loginInfoIdentity_.reset();
    });
    // A null property becomes nullopt, which p_login refuses without asking the server; an empty
    // text is passed on as typed.
    auto text = [&info](const char* name) -> std::optional<std::string> {
        const CVXValue& value = info->property(name);
        return value.isNull() ? std::nullopt : std::optional<std::string>(value.toString());
    };
    p_login(text("username"), text("password"), attempt, std::move(finish));
}

void CVXAuthorizationManager::authorizeWithLoginname(const std::optional<std::string>& loginname,
                                                     const std::optional<std::string>& password,
                                                     LoginFinish finish) {
    p_login(loginname, password, ++lastAttempt_, std::move(finish));
}

void CVXAuthorizationManager::authorizeWithCallback(LoginFinish callback) {
    std::optional<std::string> loginname, password;
    p_getLoginname(&loginname, &password);
    p_login(loginname, password, ++lastAttempt_, std::move(callback));
}

void CVXAuthorizationManager::p_login(const std::optional<std::string>& loginname,
                                      const std::optional<std::string>& password, uint64_t attempt,
                                      LoginFinish finish) {
    auto channel = requestChannel.lock();
    if (!loginname || !password || !channel) {
        // Nothing to send: the caller still hears of it, once.
        CVXStatusInfo status = CVXStatusInfo::failedWithInfo(
            localizedString(channel ? "ERROR_LOGIN_NO_CREDENTIALS" : "ERROR_REQUEST_ERROR"));
        dispatchAsyncOnQueue(moduleQueue, queueTag,
                             [this, self = shared_from_this(), status, attempt, finish] {
                                 if (loginInfoAttempt_ == attempt) {
                                     loginInfo_.reset();
                                 }
                                 if (finish) {
                                     finish(status, nullptr);
                                 }
                             });
        return;
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogin);
    request->setProperty("loginname", *loginname);
    request->setProperty("password", *password);
    // The callback holds the manager strongly, so it lives until the answer has come. The typed
    // name and password travel along because they are stored only after a success.
    channel->postRequest(
        request, [self = shared_from_this(), typedLoginname = *loginname, typedPassword = *password,
                  attempt, finish = std::move(finish)](CVXResponsePtr response) {
            // State belongs to the module's queue; the walk ends on another.
            dispatchAsyncOnQueue(self->moduleQueue, self->queueTag,
                                 [self, response, typedLoginname, typedPassword, attempt, finish] {
                                     self->p_loginReturned(response, typedLoginname, typedPassword,
                                                           attempt, finish);
                                 });
        });
}

// Runs on the module queue, where sessionIdentity_ and the form live. On failure the previous
// identity and the stored credentials stay as they are.
void CVXAuthorizationManager::p_loginReturned(const CVXResponsePtr& given,
                                              const std::string& typedLoginname,
                                              const std::string& typedPassword, uint64_t attempt,
                                              const LoginFinish& finish) {
    CVXResponsePtr response = given ? given : CVXResponse::noResponse();
    CVXStatusInfo status = response->status();
    if (status.isError()) {
        NotificationCenter::defaultCenter().post(
            kCVXAppErrorInfoNotification, CVXValue(shared_from_this()),
            CVXValue::map({{kCVXAppErrorKeyMessage, loginFailureText(status.errorCode())}}));
        // The form belongs to the login that typed it: a failed one drops it.
        if (loginInfoAttempt_ == attempt) {
            loginInfo_.reset();
        }
        if (finish) {
            finish(status, nullptr);
        }
        return;
    }

    const auto& body = response->body();
    // Without a user object in the answer the fields below are read from a fresh one, so the login
    // goes on instead of failing on a null pointer.
    auto user = body->property("user").object<CVXExpandoObject>();
    if (!user) {
        user = CVXExpandoObject::expando();
    }
    // Each login makes a new object, and later comparisons are by pointer: a second login to the
    // same account counts as a new session, and a logout of the first leaves sessionIdentity_ at
    // the second.
    auto identity = std::make_shared<CVXAuthorizationIdentifier>();
    identity->token = body->property("token").toString();
    identity->peer = user->property("peer").toString();
    identity->identifier = user->property("identifier").toString();
    identity->loginname = user->property("loginname").toString();
    p_setCurrentIdentifier(identity);
    sessionIdentity_ = identity;
    if (loginInfo_ && loginInfoAttempt_ == attempt) {
        loginInfoIdentity_ = identity;
    }

    // The login stands and finish still gets the identity; only the status code says that the
    // profile is unfinished. The realname is tested first, so with both texts missing the code is
    // kProfileWithoutRealname.
    if (isMissingText(user->property("realname"))) {
        status.setErrorCode(kProfileWithoutRealname);
    } else if (isMissingText(user->property("phone"))) {
        status.setErrorCode(kProfileWithoutPhone);
    }
    if (finish) {
        finish(status, identity);
    }
    // The caller hears before the subscribers do. The credentials are stored last, with the name
    // as typed and not as the server returned it, since the next automatic login sends that name
    // again.
    bus_->publishEvent(CVXEvent::UserAuthorized, CVXValue::map({{"identifier", identity}}));
    p_storeLoginname(typedLoginname, typedPassword);
}

// --- logout ----------------------------------------------------------------

void CVXAuthorizationManager::unauthorizeWithIdentifier(
    const std::shared_ptr<CVXAuthorizationIdentifier>& identity, bool isReauthorize,
    LogoutFinish finish) {
    auto self = shared_from_this();
    // Without a token there is nothing to end on the server: finish hears a success, no event is
    // published and the stored credentials stay.
    if (!identity || identity->token.empty()) {
        dispatchAsyncOnQueue(moduleQueue, queueTag, [self, finish] {
            if (finish) {
                finish(CVXStatusInfo::succeed());
            }
        });
        return;
    }
    // From now on this account's initialization end neither applies its
    // form nor announces it: it is leaving.
    dispatchAsyncOnQueue(moduleQueue, queueTag, [this, self, identity] {
        // Compared by pointer, so the logout of an earlier account leaves a newer session and its
        // form untouched.
        if (sessionIdentity_ == identity) {
            sessionIdentity_.reset();
        }
        if (loginInfoIdentity_ == identity) {
            loginInfo_.reset();
            loginInfoIdentity_.reset();
        }
    });
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogout);
    request->setProperty("token", identity->token);
    // Shared by the sent request and the missing channel, so that a logout ends the same way in
    // both: event, removal of the stored credentials, then finish.
    auto done = [self, identity, isReauthorize, finish](CVXResponsePtr given) {
        dispatchAsyncOnQueue(
            self->moduleQueue, self->queueTag, [self, given, identity, isReauthorize, finish] {
                CVXResponsePtr response = given ? given : CVXResponse::noResponse();
                // Logged out whatever the server said.
                self->bus_->publishEvent(
                    CVXEvent::UserUnauthorized,
                    CVXValue::map({{"identifier", identity}, {"isReauthorize", isReauthorize}}));
                // Removed before finish, because reauthorizeWithCallback logs in again from there
                // and a successful login stores them anew.
                self->p_removeKeyChainStore();
                if (finish) {
                    finish(response->status());
                }
            });
    };
    if (auto channel = requestChannel.lock()) {
        channel->postRequest(request, done);
    } else {
        auto failed = CVXResponse::errorResponseWithInfo(localizedString("ERROR_REQUEST_ERROR"));
        done(failed);
    }
}

void CVXAuthorizationManager::unauthorizeWithCallback(LogoutFinish callback) {
    auto identity = currentIdentifier();
    unauthorizeWithIdentifier(identity, false, std::move(callback));
    std::lock_guard lock(identityMutex_);
    // Another login may have set a new identity since the first read, so only the one being logged
    // out is cleared. The logout under way holds its own pointer and does not need this one.
    if (currentIdentifier_ == identity) {
        currentIdentifier_.reset();
    }
}

void CVXAuthorizationManager::reauthorizeWithCallback(LoginFinish callback) {
    std::optional<std::string> loginname, password;
    // The credentials are read before the logout, which deletes them from the store. The login
    // follows whatever the logout's status was.
    p_getLoginname(&loginname, &password);
    const uint64_t attempt = ++lastAttempt_;
    unauthorizeWithIdentifier(
        currentIdentifier(), true,
        [self = shared_from_this(), loginname, password, attempt, callback = std::move(callback)](
            const CVXStatusInfo&) { self->p_login(loginname, password, attempt, callback); });
}

// --- account initialization and the message channel ------------------------

void CVXAuthorizationManager::p_initializeEnded() {
    std::shared_ptr<CVXLoginInfo> form;
    bool loggedIn = false;
    // The state is settled on the module queue and copied into locals, so the settings service and
    // the request channel are called after this block has left the queue.
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        loggedIn = sessionIdentity_ != nullptr;
        // A form whose login has not answered yet waits for its own
        // account's initialization.
        if (loginInfo_ && loginInfoIdentity_) {
            // If the form logged in account A and a later login without a form made B the session,
            // the form is dropped here and A's choices are not written to B's settings.
            if (loginInfoIdentity_ == sessionIdentity_) {
                form = loginInfo_;
            }
            loginInfo_.reset();
            loginInfoIdentity_.reset();
        }
    });
    if (form) {
        auto provider = managerProvider.lock();
        if (auto settings = CVXModuleService<CVXPrivacySettingService>(provider.get())) {
            settings->configPrivacySettingUsingBlock(
                [form](const std::shared_ptr<CVXExpandoObject>& record) {
                    if (record) {
                        record->setProperty("hideRoom", form->property("hideRoom"));
                        record->setProperty("canSearch", form->property("canSearch"));
                    }
                });
        }
    }
    if (loggedIn) {
        p_sendAvailablePresence();
    }
}

void CVXAuthorizationManager::p_sendAvailablePresence() {
    if (auto channel = requestChannel.lock()) {
        // Its answer tells nothing the stream does not.
        (void)channel->sendRequest(CVXRequest::requestWithTypeCode(CVXRequestTypeAccountAvailable));
    }
}

void CVXAuthorizationManager::messageChannelDidRecevieMessage(
    const std::shared_ptr<CVXMessageChannel>&, const CVXSharedMessagePtr& message) {
    auto notice = std::dynamic_pointer_cast<const CVXNotificationMessage>(message);
    if (!notice) {
        return;
    }
    // A conflict is only passed on as an event; nothing is logged out here. The other type sends
    // the available request again.
    if (notice->notificationType() == CVXMakeFourCC("lcft")) {
        bus_->publishEvent(CVXEvent::LoginConflict);
    } else if (notice->notificationType() == CVXMakeFourCC("srcn")) {
        p_sendAvailablePresence();
    }
}

// --- stored credentials ------------------------------------------------------

bool CVXAuthorizationManager::wasAuthorized() {
    return p_existKeyChainStore();
}

void CVXAuthorizationManager::updateStoredPassword(const std::string& password) {
    std::optional<std::string> loginname, old;
    p_getLoginname(&loginname, &old);
    // The name stays and only its password is replaced; without a stored name nothing is written,
    // so a password change never creates an automatic login.
    if (loginname) {
        p_storeLoginname(*loginname, password);
    }
}

// The stored credentials belong to the module's queue: a write that a login
// queued there is never overtaken by a later change from another thread.
void CVXAuthorizationManager::p_storeLoginname(const std::string& loginname,
                                               const std::string& password) {
    // p_loginReturned calls this while on the module queue, so dispatchSyncOnQueue has to run the
    // block in place there instead of waiting for itself.
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { p_storeOnQueue(loginname, password); });
}

void CVXAuthorizationManager::p_storeOnQueue(const std::string& loginname,
                                             const std::string& password) {
    auto& defaults = UserDefaults::standard();
    auto& keychain = Keychain::standard();
    // Read before the entry is replaced, so that the old account's keychain item can still be
    // found. From ann to bob: bob's password is saved, ann's item removed, then the entry names
    // bob; if the save fails, ann's entry stays as it was.
    const CVXValue previous = defaults.objectForKey(kStoreKey)["loginname"];
    if (!keychain.setItem(kStoreKey, loginname, password)) {
        // A name without its password would promise an automatic login
        // that cannot happen.
        platform::log::error(platform::log::Modules,
                             "cannot keep the password of " + loginname + " in the keychain");
        return;
    }
    if (previous.isString() && previous.toString() != loginname) {
        keychain.removeItem(kStoreKey, previous.toString());
    }
    // Replaces the whole entry, so a password kept in it by the old form goes too.
    defaults.setObject(kStoreKey, CVXValue::map({{"loginname", loginname}}));
}

void CVXAuthorizationManager::p_getLoginname(std::optional<std::string>* loginname,
                                             std::optional<std::string>* password) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { p_getOnQueue(loginname, password); });
}

// Either pointer may be null when the caller does not want that value.
void CVXAuthorizationManager::p_getOnQueue(std::optional<std::string>* loginname,
                                           std::optional<std::string>* password) {
    auto& defaults = UserDefaults::standard();
    auto& keychain = Keychain::standard();
    const CVXValue entry = defaults.objectForKey(kStoreKey);
    std::optional<std::string> name, secret;
    if (entry["loginname"].isString()) {
        name = entry["loginname"].toString();
    }
    if (name && entry.contains("password")) {
        // The old form kept the password in the clear beside the name.
        secret = entry["password"].toString();
        // The entry loses its password only after the keychain took it. If that fails the entry
        // stays whole, the caller still gets the password, and the next read tries again.
        if (keychain.setItem(kStoreKey, *name, *secret)) {
            defaults.setObject(kStoreKey, CVXValue::map({{"loginname", *name}}));
        } else {
            platform::log::error(platform::log::Modules, "cannot move the stored password of " +
                                                             *name + " to the keychain");
        }
    } else if (name) {
        secret = keychain.item(kStoreKey, *name);
    }
    if (loginname) {
        *loginname = name;
    }
    if (password) {
        *password = secret;
    }
}

bool CVXAuthorizationManager::p_existKeyChainStore() {
    bool exists = false;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        // The entry in the defaults decides; the keychain is not asked.
        exists = !UserDefaults::standard().objectForKey(kStoreKey).isNull();
    });
    return exists;
}

void CVXAuthorizationManager::p_removeKeyChainStore() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        auto& defaults = UserDefaults::standard();
        const CVXValue loginname = defaults.objectForKey(kStoreKey)["loginname"];
        if (loginname.isString()) {
            // The keychain item is found by the name in the entry, so the name has to be read
            // before the entry is removed.
            Keychain::standard().removeItem(kStoreKey, loginname.toString());
        }
        defaults.removeObjectForKey(kStoreKey);
    });
}
