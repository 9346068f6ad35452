/*
 * Splits a written address into a user name and a domain, and joins the two into a SIP URI.
 * Splitting checks nothing, so a target may hold text that no URI can carry; uri() is where the
 * name is escaped and the domain tested. The helpers work on plain strings and keep no state.
 */
#include "channels/sip/SIPTarget.h"

#include <cctype>

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Unreserved characters and the user-part extras that carry no structure.
bool isUserChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
        return true;
    }
    switch (c) {
        case '-':
        case '_':
        case '.':
        case '!':
        case '~':
        case '*':
        case '\'':
        case '(':
        case ')':
        case '&':
        case '=':
        case '+':
        case '$':
        case ',':
            return true;
        default:
            return false;
    }
}

// A byte outside the allowed set becomes "%" and two hex digits, high half first: ";" is 0x3B and
// gives "%3B". An escape already in the name is not escaped twice, but a lone "%" becomes "%25".
std::string escapeUser(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (isUserChar(c)) {
            out += c;
        } else if (c == '%' && i + 2 < name.size() && isHex(name[i + 1]) && isHex(name[i + 2])) {
            out += c;  // already escaped
        } else {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

// At most five digits reach std::stoul, so it cannot overflow and throw; the range then refuses
// "0" and "70000".
bool isPort(const std::string& s) {
    if (s.empty() || s.size() > 5) {
        return false;
    }
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return std::stoul(s) > 0 && std::stoul(s) <= 65535;
}

bool isHostName(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') {
        return false;
    }
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

bool isIPv6Reference(const std::string& host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    for (size_t i = 1; i + 1 < host.size(); ++i) {
        char c = host[i];
        if (!isHex(c) && c != ':' && c != '.') {
            return false;
        }
    }
    return true;
}

bool isValidDomain(const std::string& domain) {
    std::string host = domain;
    size_t close = domain.rfind(']');
    size_t colon = domain.rfind(':');
    // A colon starts a port only after the closing bracket: "[::1]:5060" has them at 5 and 4, so
    // "5060" is cut off, while "[::1]" stays whole.
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        if (!isPort(domain.substr(colon + 1))) {
            return false;
        }
        host = domain.substr(0, colon);
    }
    return isHostName(host) || isIPv6Reference(host);
}

}  // namespace

SIPTarget::SIPTarget(std::string name, std::string domain)
    : name_(std::move(name)), domain_(std::move(domain)) {}

SIPTarget SIPTarget::fromAddress(const std::string& address) {
    size_t at = address.find('@');
    if (at == std::string::npos) {
        return SIPTarget("", address);
    }
    // In "bob@ship@x" the signs are at 3 and 8, so the domain is the 4 characters between them;
    // without a second sign npos takes the rest.
    size_t end = address.find('@', at + 1);
    return SIPTarget(address.substr(0, at),
                     address.substr(at + 1, end == std::string::npos ? end : end - at - 1));
}

std::optional<std::string> SIPTarget::uri() const {
    // The domain enters the URI unescaped, so this test is what keeps ";" and "?" out of it.
    if (name_.empty() || !isValidDomain(domain_)) {
        return std::nullopt;
    }
    return "sip:" + escapeUser(name_) + "@" + domain_;
}
