// The SIP address of a peer or of the own account: a user name and a domain.
// A plain value, usable on any thread. uri() is the only way a target becomes
// a SIP URI, and it escapes the name and checks the domain.
#pragma once

#include <optional>
#include <string>

class SIPTarget {
public:
    SIPTarget() = default;
    // Keeps both; the address is name, "@", domain.
    SIPTarget(std::string name, std::string domain);
    // Splits at the first "@" (a second one ends the domain). A text without
    // "@" is a host without a user part: an empty name and the text as domain.
    static SIPTarget fromAddress(const std::string& address);

    const std::string& name() const { return name_; }
    const std::string& domain() const { return domain_; }
    std::string address() const { return name_ + "@" + domain_; }

    // "sip:" + escaped name + "@" + domain, or nothing when the domain is not
    // a host name or IP address with an optional port, or the name is empty.
    // Characters that would start URI parameters or headers are escaped.
    std::optional<std::string> uri() const;

    friend bool operator==(const SIPTarget&, const SIPTarget&) = default;

private:
    std::string name_;
    std::string domain_;
};
