// The process-wide context through which channel-side objects (interceptors,
// codecs, REST services), made without arguments, reach the environment
// variables of the infrastructure. Thread-safe; holds the infrastructure
// weakly, so every variable reads as absent once it has gone.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/CVXModuleProtocols.h"
#include "value/CVXValue.h"

class CVXChannelContext {
public:
    static CVXChannelContext& current();

    void setInfrastructure(std::weak_ptr<CVXPlatformInfrastructure> infrastructure);
    // The infrastructure's variable table; null when there is none.
    CVXValue environmentVariables() const;
    // One variable; null for a key the table lacks or without infrastructure.
    CVXValue variableForKey(std::string_view key) const;

    // The address of the server's group component in a variable table: its
    // own variable, else the "group" subdomain of the XMPP domain; empty when
    // neither is known. Groups are addressed as nodes of it.
    static std::string groupServiceAddress(const CVXValue& variables);

private:
    CVXChannelContext() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<CVXPlatformInfrastructure> infrastructure_;
};
