/*
 * Gives access to the infrastructure's variables from one shared object and derives the group
 * component's address from them. Lookups take the table afresh each time, so nothing is cached
 * here between calls.
 */
#include "channels/request/CVXChannelContext.h"

CVXChannelContext& CVXChannelContext::current() {
    static CVXChannelContext* context = new CVXChannelContext();  // outlives static destruction
    return *context;
}

void CVXChannelContext::setInfrastructure(std::weak_ptr<CVXPlatformInfrastructure> infrastructure) {
    std::lock_guard lock(mutex_);
    infrastructure_ = std::move(infrastructure);
}

CVXValue CVXChannelContext::environmentVariables() const {
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure;
    {
        // The lock covers just the taking of a strong reference. The call below runs outside it,
        // so the infrastructure may use this context again without deadlocking, and it stays alive
        // until the call returns.
        std::lock_guard lock(mutex_);
        infrastructure = infrastructure_.lock();
    }
    return infrastructure ? infrastructure->environmentVariables() : CVXValue();
}

CVXValue CVXChannelContext::variableForKey(std::string_view key) const {
    CVXValue table = environmentVariables();
    return table.isMap() ? table[key] : CVXValue();
}

std::string CVXChannelContext::groupServiceAddress(const CVXValue& variables) {
    if (!variables.isMap()) {
        return {};
    }
    std::string configured = variables["URL_XMPP_GROUP_SERVICE"].toString();
    if (!configured.empty()) {
        return configured;
    }
    std::string domain = variables["URL_XMPP_DOMAIN"].toString();
    return domain.empty() ? std::string() : "group." + domain;
}
