/*
 * Writes a user or group target as QR code text and reads such text back into a target. Reading
 * splits the text as a URL, accepts nothing beyond scheme, user part and host, and joins the last
 * two as node@host. CVXQRCodeNamesShip is a separate step on the finished target: reading a code
 * does not check whose server it names.
 */
#include "core/CVXQRCodeLink.h"

#include <algorithm>

#include "platform/foundation/URL.h"

namespace {

bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isSafePart(const std::string& part, bool node) {
    // Single dots pass the character test below, so ".." needs its own search: "a.b" is accepted,
    // "a..b" is not.
    if (part.empty() || part.find("..") != std::string::npos) {
        return false;
    }
    return std::all_of(part.begin(), part.end(), [node](char c) {
        return isAlnum(c) || c == '.' || c == '-' || (node && c == '_');
    });
}

bool sameHost(std::string_view a, std::string_view b) {
    // An identifier that ends in "@" has an empty host, which must not match an empty userHost or
    // groupHost.
    return !a.empty() && platform::foundation::equalIgnoringASCIICase(a, b);
}

}  // namespace

std::optional<std::string> CVXQRCodeLinkText(const CVXInteractionTarget& target) {
    if (!target.identifier() || target.identifier()->empty()) {
        return std::nullopt;
    }
    if (target.type() == kCVXTargetTypeUser) {
        return std::string(kCVXQRCodeUserScheme) + "://" + *target.identifier();
    }
    if (target.type() == kCVXTargetTypeGroup) {
        return std::string(kCVXQRCodeGroupScheme) + "://" + *target.identifier();
    }
    return std::nullopt;
}

std::optional<CVXInteractionTarget> CVXQRCodeLinkTarget(const std::string& text) {
    // No longer identifier fits in a code of ours: longer texts are not split.
    if (text.size() > kCVXQRCodeIdentifierMax + 32) {
        return std::nullopt;
    }
    auto parts = platform::foundation::splitURL(text);
    if (!parts || !parts->hasAuthority) {
        return std::nullopt;
    }
    CVXFourCC type = 0;
    if (parts->scheme == kCVXQRCodeUserScheme) {
        type = kCVXTargetTypeUser;
    } else if (parts->scheme == kCVXQRCodeGroupScheme) {
        type = kCVXTargetTypeGroup;
    } else {
        return std::nullopt;
    }
    // A code without a user part would name "(nothing)@host".
    if (!parts->user || !isSafePart(*parts->user, true) || !isSafePart(parts->host, false) ||
        parts->port || !parts->path.empty() || parts->query || parts->fragment) {
        return std::nullopt;
    }
    std::string identifier = *parts->user + "@" + parts->host;
    if (identifier.size() > kCVXQRCodeIdentifierMax) {
        return std::nullopt;
    }
    return CVXInteractionTarget(type, identifier);
}

bool CVXQRCodeNamesShip(const CVXInteractionTarget& target, std::string_view userHost,
                        std::string_view groupHost) {
    if (!target.identifier()) {
        return false;
    }
    const std::string_view identifier = *target.identifier();
    // The host is what follows the last "@"; an identifier without one belongs to no ship.
    const size_t at = identifier.rfind('@');
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view host = identifier.substr(at + 1);
    if (target.type() == kCVXTargetTypeUser) {
        return sameHost(host, userHost);
    }
    return target.type() == kCVXTargetTypeGroup && sameHost(host, groupHost);
}
