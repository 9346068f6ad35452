/*
 * Turns address text, or separate parts, into a normalised address. parse() only cuts the text at
 * its separators; make() then puts each part through its stringprep profile and checks the
 * domain's shape. Since both ways in end in make(), the stored strings can be compared directly.
 * One refused part makes the whole result nullopt, so no half-filled address gets out.
 */
#include "channels/xmpp/XMPPJID.h"

#include <cctype>

#include "channels/xmpp/XMPPEngine.h"

namespace {

std::optional<std::string> prepare(std::string_view in, const char* profile) {
    const XMPPEngine* engine = xmppEngine();
    return engine ? engine->prepare(in, profile) : std::nullopt;
}

// After nameprep a domain is a host name (letters, digits, hyphens and
// non-ASCII labels between dots) or a bracketed IPv6 literal.
bool validDomain(const std::string& domain) {
    if (domain.front() == '[') {
        // At least one character must stand between the brackets: "[]" is refused, "[::1]" passes.
        if (domain.size() < 3 || domain.back() != ']') {
            return false;
        }
        for (size_t i = 1; i + 1 < domain.size(); ++i) {
            char c = domain[i];
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    size_t labelLength = 0;
    for (char c : domain) {
        auto u = static_cast<unsigned char>(c);
        if (c == '.') {
            // A dot must close a label that has characters: ".a" fails at its first dot, "a..b" at
            // its second.
            if (labelLength == 0) {
                return false;
            }
            labelLength = 0;
            continue;
        }
        if (u < 0x80 && !std::isalnum(u) && c != '-') {
            return false;
        }
        ++labelLength;
    }
    return labelLength > 0;
}

}  // namespace

std::optional<XMPPJID> XMPPJID::make(std::string_view node, std::string_view domain,
                                     std::string_view resource) {
    XMPPJID jid;
    if (!node.empty()) {
        auto n = prepare(node, "Nodeprep");
        if (!n) {
            return std::nullopt;
        }
        jid.node_ = std::move(*n);
    }
    // Exactly one final dot is dropped, so "a.org." and "a.org" become equal addresses. "a.org.."
    // still ends in a dot afterwards, and validDomain() refuses it for its empty last label.
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
    }
    if (domain.empty()) {
        return std::nullopt;
    }
    auto d = prepare(domain, "Nameprep");
    if (!d || !validDomain(*d)) {
        return std::nullopt;
    }
    jid.domain_ = std::move(*d);
    if (!resource.empty()) {
        auto r = prepare(resource, "Resourceprep");
        if (!r) {
            return std::nullopt;
        }
        jid.resource_ = std::move(*r);
    }
    return jid;
}

std::optional<XMPPJID> XMPPJID::parse(std::string_view text) {
    std::string_view rest = text;
    std::string_view resource;
    bool hasResource = false;
    // The resource is cut off first because it may itself hold '/' or '@': "a@b/c@d/e" gives node
    // "a", domain "b" and resource "c@d/e".
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        resource = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        hasResource = true;
    }
    std::string_view node;
    bool hasNode = false;
    if (auto at = rest.find('@'); at != std::string_view::npos) {
        node = rest.substr(0, at);
        rest = rest.substr(at + 1);
        hasNode = true;
    }
    // make() takes an empty part as absent, so the flags are needed to refuse "@b" and "b/" while
    // accepting plain "b".
    if ((hasNode && node.empty()) || (hasResource && resource.empty())) {
        return std::nullopt;
    }
    return make(node, rest, resource);
}

XMPPJID XMPPJID::bare() const {
    XMPPJID jid = *this;
    jid.resource_.clear();
    return jid;
}

std::string XMPPJID::bareString() const {
    return node_.empty() ? domain_ : node_ + "@" + domain_;
}

std::string XMPPJID::full() const {
    std::string s = bareString();
    if (!resource_.empty()) {
        s += "/" + resource_;
    }
    return s;
}
