// The user service over REST (URL_REST_USER): check-in, registration, login,
// logout, search, phone users, one user, passwords, profile and cabin
// visibility. Registered with the composite doer; replies are handled on the
// doer queue; records in the bodies are new expando objects the caller owns.
#pragma once

#include <string>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXUserRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXUserRequestDoer();

    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

    // The password the recovery service gives an account it resets: the
    // STR_RESET_PASSWORD variable, "739408" when the ship sets none.
    static std::string resetPassword();

private:
    std::string url(const char* path) const { return baseUrl_ + path; }
    void postEntity(const char* path, const char* entity, CVXValue fields,
                    const Callback& callback);

    void doCheckIn(const CVXRequestPtr& request, const Callback& callback);
    void doRegister(const CVXRequestPtr& request, const Callback& callback);
    void doLogin(const CVXRequestPtr& request, const Callback& callback);
    void doLogout(const CVXRequestPtr& request, const Callback& callback);
    void doQueryList(const CVXRequestPtr& request, const Callback& callback);
    void doUsersWithPhone(const CVXRequestPtr& request, const Callback& callback);
    void doQueryInfo(const CVXRequestPtr& request, const Callback& callback);
    void doUpdatePass(const CVXRequestPtr& request, const Callback& callback);
    void doFindPass(const CVXRequestPtr& request, const Callback& callback);
    void doUpdatePassProtect(const CVXRequestPtr& request, const Callback& callback);
    void doUpdateInfo(const CVXRequestPtr& request, const Callback& callback);
    void doCabinLookedFriend(const CVXRequestPtr& request, const Callback& callback);
    void doCatchCabinVisible(const CVXRequestPtr& request, const Callback& callback);
    void doBothCatchCabinVisible(const CVXRequestPtr& request, const Callback& callback);

    std::string baseUrl_;
    std::string xmppDomain_;
};
