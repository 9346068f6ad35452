// Logs the passenger in and out for the screens, keeps who is logged in, the
// stored credentials for the automatic login, and the available presence
// after each account initialization and each reconnection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "channels/request/CVXMessageChannel.h"
#include "channels/request/CVXRequest.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"

// The login form: `username`, `password`, `hideRoom` and `canSearch`
// (numbers 0 or 1), set by name.
class CVXLoginInfo : public CVXExpandoObject {};

class CVXAuthorizationManager : public CVXModule,
                                public CVXAuthorizationService,
                                public CVXMessageChannelDelegate,
                                public std::enable_shared_from_this<CVXAuthorizationManager> {
    CVX_MODULE(CVXAuthorizationManager)

public:
    // The user-defaults key of the stored login name; the password of that
    // name lives in the keychain under the same service name.
    static constexpr const char* kStoreKey = "com.corvex.app.authinfo";

    // A successful login's status carries 1 (no real name) or 2 (no phone)
    // as its errorCode: the screens read 1 and 2 on a success as "fill in
    // your profile". A server's own success code 1 reads the same way.
    static constexpr int64_t kProfileWithoutRealname = 1;
    static constexpr int64_t kProfileWithoutPhone = 2;

    // Every block given is called exactly once, on a queue that is never the
    // main queue.
    using LoginFinish = std::function<void(const CVXStatusInfo& status,
                                           const std::shared_ptr<CVXAuthorizationIdentifier>&)>;
    using LogoutFinish = std::function<void(const CVXStatusInfo& status)>;
    using LoginInfoBlock = std::function<void(const std::shared_ptr<CVXLoginInfo>& info)>;

    explicit CVXAuthorizationManager(const CVXModuleArgs& args);
    ~CVXAuthorizationManager() override;

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // The form's privacy choices are written into the profile of the account
    // this login opens, at the end of its initialization; a failed login
    // drops them.
    void authorizeUsingBlock(const LoginInfoBlock& block, LoginFinish finish);
    // A missing name or password fails at once with an error; nothing is
    // sent. An empty text is sent as it is.
    void authorizeWithLoginname(const std::optional<std::string>& loginname,
                                const std::optional<std::string>& password, LoginFinish finish);
    // Logs in with the stored credentials.
    void authorizeWithCallback(LoginFinish callback);
    // Logs the current identity out (isReauthorize true), then in again with
    // the credentials stored before, whatever the logout's result.
    void reauthorizeWithCallback(LoginFinish callback);
    // Logs the current identity out and forgets it at once.
    void unauthorizeWithCallback(LogoutFinish callback);
    // Without an identity or its token nothing is sent and finish gets a
    // success at once (there is nobody to log out).
    void unauthorizeWithIdentifier(const std::shared_ptr<CVXAuthorizationIdentifier>& identity,
                                   bool isReauthorize, LogoutFinish finish);
    bool wasAuthorized();
    void updateStoredPassword(const std::string& password) override;
    std::shared_ptr<CVXAuthorizationIdentifier> currentIdentifier() override;

    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeNotification;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

private:
    void p_login(const std::optional<std::string>& loginname,
                 const std::optional<std::string>& password, uint64_t attempt, LoginFinish finish);
    void p_loginReturned(const CVXResponsePtr& response, const std::string& typedLoginname,
                         const std::string& typedPassword, uint64_t attempt,
                         const LoginFinish& finish);
    void p_initializeEnded();
    void p_sendAvailablePresence();
    void p_setCurrentIdentifier(std::shared_ptr<CVXAuthorizationIdentifier> identity);

    // The stored credentials, read and written on the module's queue.
    void p_storeLoginname(const std::string& loginname, const std::string& password);
    // Each is none when absent. An entry of the old form, with the password
    // beside the name, is moved to the keychain on the way.
    void p_getLoginname(std::optional<std::string>* loginname,
                        std::optional<std::string>* password);
    bool p_existKeyChainStore();
    void p_removeKeyChainStore();
    void p_storeOnQueue(const std::string& loginname, const std::string& password);
    void p_getOnQueue(std::optional<std::string>* loginname, std::optional<std::string>* password);

    std::shared_ptr<CVXEventBus> bus_;
    CVXEventToken initializeEndToken_ = 0;

    // Replaced whole; readers on any thread get the old or the new one.
    std::mutex identityMutex_;
    std::shared_ptr<CVXAuthorizationIdentifier> currentIdentifier_;

    std::atomic<uint64_t> lastAttempt_{0};

    // Module queue only.
    std::shared_ptr<CVXLoginInfo> loginInfo_;
    uint64_t loginInfoAttempt_ = 0;
    // The account the pending form belongs to, once its login succeeded.
    std::shared_ptr<CVXAuthorizationIdentifier> loginInfoIdentity_;
    // The account logged in and not yet logging out: the one whose
    // initialization end may apply the form and announce the presence.
    std::shared_ptr<CVXAuthorizationIdentifier> sessionIdentity_;
};
