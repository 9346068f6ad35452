#include "messaging/filters/CVXBlacklistMessageFilter.h"

#include "messaging/filters/CVXMessageFilterSupport.h"
#include "modules/account/CVXAccountManager.h"

CVX_REGISTER_MODULE(CVXBlacklistMessageFilter)

void CVXBlacklistMessageFilter::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    if (auto provider = managerProvider.lock()) {
        accountManager = provider->managerForClass<CVXAccountManager>();
    }
    container.installMessageInterceptor(shared_from_this());
}

void CVXBlacklistMessageFilter::teardownWithContainer(CVXModuleContainer& container) {
    container.uninstallMessageInterceptor(shared_from_this());
    CVXModule::teardownWithContainer(container);
}

bool CVXBlacklistMessageFilter::p_isBlacklisted(const CVXMessage& message) {
    if (!accountManager) {
        return false;
    }
    auto peer = CVXFilterAddress(message.peer());
    if (!peer) {
        return false;
    }
    for (const auto& user : accountManager->blacklist()) {
        auto identifier = user ? user->target().identifier() : std::nullopt;
        if (identifier && CVXFilterAddress(*identifier) == peer) {
            return true;
        }
    }
    return false;
}

void CVXBlacklistMessageFilter::interceptSentMessage(const CVXMessagePtr& message,
                                                     bool& continueSend) {
    continueSend = !message || !p_isBlacklisted(*message);
}

void CVXBlacklistMessageFilter::interceptRecivedMessage(const CVXSharedMessagePtr& message,
                                                        bool& continueRecived) {
    continueRecived = !message || !p_isBlacklisted(*message);
}
