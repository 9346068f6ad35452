#pragma once

#include <memory>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXModule.h"

class CVXAccountManager;

// Stops every message to and from a user on the account's black list. A group
// message passes whoever sent it: its peer is the group.
class CVXBlacklistMessageFilter : public CVXModule,
                                  public CVXMessageInterceptor,
                                  public std::enable_shared_from_this<CVXBlacklistMessageFilter> {
    CVX_MODULE(CVXBlacklistMessageFilter)

public:
    using CVXModule::CVXModule;

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    void interceptSentMessage(const CVXMessagePtr& message, bool& continueSend) override;
    void interceptRecivedMessage(const CVXSharedMessagePtr& message,
                                 bool& continueRecived) override;

private:
    bool p_isBlacklisted(const CVXMessage& message);

    std::shared_ptr<CVXAccountManager> accountManager;
};
