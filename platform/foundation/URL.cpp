/*
 * Splits an address into its parts by a strict character check, and decides whether one address
 * lies under another. The split peels delimiters off in a fixed order, and a part that fails its
 * check makes the whole result empty. Parts keep their percent escapes and letter case. The
 * containment test splits both addresses, compares scheme, user, host and port, and then compares
 * paths as text, which is why it refuses dot segments first.
 */
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cctype>

namespace platform::foundation {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// Whether every character is allowed by `allowed` or is part of a "%HH".
template <class Allowed>
bool wellFormed(std::string_view s, Allowed allowed) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // The bound is tested first so that a cut-off escape such as "%4" at the end fails
            // without reading past the text.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPchar(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

// An empty host passes; callers that need one must check. Between brackets only the character set
// is tested, not the form of the address, and a "%" is refused there, while a plain host may hold
// escapes.
bool wellFormedHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') {
                return false;
            }
        }
        return true;
    }
    return wellFormed(host, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

}  // namespace

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for a negative char, which a byte of 0x80 or
        // above may be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Needs a scheme, so a relative address gives nothing. A part that is absent leaves its field as
// it was constructed, whereas "?" or "#" with nothing after it stores an empty text.
std::optional<URLParts> splitURL(std::string_view text) {
    URLParts parts;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
        return std::nullopt;
    }
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // The fragment is cut before the query because it may itself contain "?", and both go before
    // the authority and path, so a "/" inside them is not mistaken for the start of the path.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!wellFormed(fragment, [](char c) { return isPchar(c) || c == '/' || c == '?'; })) {
            return std::nullopt;
        }
        parts.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (!wellFormed(query, [](char c) { return isPchar(c) || c == '/' || c == '?'; })) {
            return std::nullopt;
        }
        parts.query = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        parts.hasAuthority = true;
        rest = rest.substr(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last "@" divides user from host; an earlier one stays in the user text, where the
        // check refuses it.
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view user = authority.substr(0, at);
            if (!wellFormed(user,
                            [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
                return std::nullopt;
            }
            parts.user = std::string(user);
            authority = authority.substr(at + 1);
        }
        // The port follows the last ":" outside an IP literal's brackets.
        size_t portColon = authority.rfind(':');
        // In "[::1]" a "]" follows the last ":", so no port is cut off; in "[::1]:80" none does,
        // and the port is 80.
        if (portColon != std::string_view::npos &&
            authority.find(']', portColon) == std::string_view::npos) {
            std::string_view port = authority.substr(portColon + 1);
            authority = authority.substr(0, portColon);
            // "host:" is accepted and leaves the port unset, just like "host".
            if (!port.empty()) {
                long value = 0;
                for (char c : port) {
                    if (!isDigit(c)) {
                        return std::nullopt;
                    }
                    value = value * 10 + (c - '0');
                    // Testing after each digit keeps the value from overflowing however long the
                    // digits run: 65536 is refused at its last digit.
                    if (value > 65535) {
                        return std::nullopt;
                    }
                }
                parts.port = static_cast<int>(value);
            }
        }
        if (!wellFormedHost(authority)) {
            return std::nullopt;
        }
        parts.host = std::string(authority);
    }
    if (!wellFormed(rest, [](char c) { return isPchar(c) || c == '/'; })) {
        return std::nullopt;
    }
    parts.path = std::string(rest);
    return parts;
}

namespace {

// With -1 for other schemes, two addresses that name no port still agree, but neither agrees with
// one that names a port.
int portOf(const URLParts& parts) {
    if (parts.port) {
        return *parts.port;
    }
    return equalIgnoringASCIICase(parts.scheme, "https")  ? 443
           : equalIgnoringASCIICase(parts.scheme, "http") ? 80
                                                          : -1;
}

// Whether a path has a "." or ".." segment, its dots written or encoded
// ("%2e"): the address it stands for lies elsewhere than its text says.
bool hasDotSegment(std::string_view path) {
    size_t start = 0;
    // "<=" also lets the empty segment after a final "/" be visited; the loop ends because start
    // then moves past the size.
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view segment = path.substr(start, end - start);
        size_t dots = 0;
        bool onlyDots = !segment.empty();
        for (size_t i = 0; i < segment.size() && onlyDots;) {
            if (segment[i] == '.') {
                ++dots;
                ++i;
            } else if (equalIgnoringASCIICase(segment.substr(i, 3), "%2e")) {
                ++dots;
                i += 3;
            } else {
                onlyDots = false;
            }
        }
        // One or two dots count, in either spelling, so ".%2E" is found while "..." is an ordinary
        // name.
        if (onlyDots && dots <= 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

// False when either address does not split or lacks an authority. The query and fragment play no
// part, and paths are compared with case and escapes as written.
bool addressLiesUnder(std::string_view address, std::string_view base) {
    auto b = splitURL(base);
    auto a = splitURL(address);
    if (!b || !a || !b->hasAuthority || b->host.empty() || !a->hasAuthority ||
        !equalIgnoringASCIICase(b->scheme, a->scheme) ||
        !equalIgnoringASCIICase(b->host, a->host) || portOf(*b) != portOf(*a) ||
        b->user != a->user || hasDotSegment(a->path)) {
        return false;
    }
    std::string basePath = b->path.empty() ? "/" : b->path;
    std::string path = a->path.empty() ? "/" : a->path;
    // The added "/" holds the match to whole segments: base "/app" covers "/app" and "/app/x" but
    // not "/apple". A base of "/app/" does not cover "/app".
    if (basePath.back() != '/') {
        return path == basePath || path.rfind(basePath + "/", 0) == 0;
    }
    return path.rfind(basePath, 0) == 0;
}

}  // namespace platform::foundation
