/*
 * Keeps web cookies in an in-memory list and works out which of them go with a request. On the way
 * in, a reply's header fields are picked out one by one, parsed against the reply's address,
 * checked against the accept policy and added to the list, replacing a cookie with the same name,
 * domain and path. On the way out, the request's address is split the same way and matched by
 * host, path, scheme and expiry. One mutex guards the policy and the list; parsing happens before
 * it is taken, so the helpers above the class must stay free of shared state.
 */
#include "platform/uikit/WebCookieStorage.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpDate.h"

namespace platform::uikit {

namespace {

using Clock = std::chrono::system_clock;

struct Kept {
    Cookie cookie;
    uint64_t created = 0;  // order of arrival
};

std::string lower(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Tab is let through, and so are bytes from 0x80 up. The cast matters because a signed char would
// make those bytes negative and less than 0x20.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
    });
}

// The parts of an address a cookie is matched on; nothing for any address
// that is not http or https.
struct Where {
    bool secure = false;
    std::string host;
    std::string path;
};

// A result has a non-empty lower-case host and a non-empty path, which isAddress and the path
// helpers rely on. An address with no path counts as "/".
std::optional<Where> whereOf(const std::string& url) {
    auto parts = foundation::splitURL(url);
    if (!parts || !parts->hasAuthority || parts->host.empty()) {
        return std::nullopt;
    }
    std::string scheme = lower(parts->scheme);
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    return Where{scheme == "https", lower(parts->host), parts->path.empty() ? "/" : parts->path};
}

bool isAddress(const std::string& host) {
    return host.front() == '[' || std::all_of(host.begin(), host.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
           });
}

// The host lies in the domain: the same name, or a name under it.
bool domainMatch(const std::string& host, const std::string& domain) {
    if (host == domain) {
        return true;
    }
    return !isAddress(host) && host.size() > domain.size() + 1 &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// A prefix counts only at a folder boundary: "/docs" covers "/docs" and "/docs/a" but not
// "/docsold". The cookie path must not be empty because back() is read; parse() only stores paths
// that begin with "/".
bool pathMatch(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) {
        return false;
    }
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

// The folder of the reply's path: where a cookie without a Path applies.
std::string defaultPath(const std::string& path) {
    // "/shop/cart/view" gives "/shop/cart", while "/shop" and "/" both give "/".
    size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == 0 || slash == std::string::npos) {
        return "/";
    }
    return path.substr(0, slash);
}

Clock::time_point nowPoint() {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(foundation::now().time_since_epoch()));
}

// The longest a cookie is kept for (136 years): any later date means the same,
// and stays inside the clock's range.
constexpr int64_t kLongest = int64_t{1} << 32;

// Max-Age's seconds: an optional "-" and digits, clamped; nothing when malformed.
std::optional<int64_t> maxAge(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t seconds = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // Clamping after each digit keeps the product far below the 64-bit limit however long the
        // number is: "99999999999" ends as 4294967296.
        seconds = std::min<int64_t>(seconds * 10 + (c - '0'), kLongest);
    }
    return negative ? -seconds : seconds;
}

// A cookie from one "Set-Cookie" value for a reply from `where`.
std::optional<Cookie> parse(const std::string& line, const Where& where) {
    std::string_view rest(line);
    size_t semi = rest.find(';');
    std::string_view pair = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // The first "=" splits the pair, so "a=b=c" is the name "a" with the value "b=c". A pair
    // without "=" is dropped, while an empty value is accepted.
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, eq)));
    cookie.value = std::string(trim(pair.substr(eq + 1)));
    if (cookie.name.empty() || hasControl(cookie.name) || hasControl(cookie.value) ||
        cookie.name.size() + cookie.value.size() > WebCookieStorage::kMaxCookieBytes) {
        return std::nullopt;
    }
    // Defaults from the reply's address, used unless an attribute below replaces them. hostOnly
    // stays true until a Domain attribute is accepted.
    cookie.domain = where.host;
    cookie.path = defaultPath(where.path);
    std::optional<Clock::time_point> expires;
    std::optional<int64_t> age;
    // Attributes may come in any order and unknown ones are skipped. When one is repeated, the
    // last usable value wins: an unreadable Expires or Max-Age leaves the earlier one in place.
    while (!rest.empty()) {
        semi = rest.find(';');
        std::string_view attribute = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        eq = attribute.find('=');
        std::string name = lower(trim(attribute.substr(0, eq)));
        std::string value(eq == std::string_view::npos ? std::string_view()
                                                       : trim(attribute.substr(eq + 1)));
        if (name == "expires") {
            if (auto t = net::parseHttpDate(value)) {
                const auto latest = nowPoint() + std::chrono::seconds(kLongest);
                expires = std::min(Clock::from_time_t(std::max<std::time_t>(*t, 0)), latest);
            }
        } else if (name == "max-age") {
            if (auto seconds = maxAge(value)) {
                age = seconds;
            }
        } else if (name == "domain" && !value.empty()) {
            // One leading dot is dropped, so ".Example.com" becomes "example.com".
            std::string domain = lower(value.front() == '.' ? value.substr(1) : value);
            // Only the reply's own site or a domain above it, never a bare
            // top-level name.
            if (domain.empty() || !domainMatch(where.host, domain) ||
                (domain != where.host && domain.find('.') == std::string::npos)) {
                return std::nullopt;
            }
            cookie.domain = domain;
            // Naming even the reply's own host widens the cookie to the names under it.
            cookie.hostOnly = false;
        } else if (name == "path") {
            cookie.path = !value.empty() && value.front() == '/' ? value : defaultPath(where.path);
        } else if (name == "secure") {
            cookie.secure = true;
        }
    }
    // Max-Age beats Expires wherever each stood in the line. Zero or a negative age becomes the
    // earliest time there is, so the cookie counts as expired at once and storeCookieLine uses it
    // as a removal.
    if (age) {
        cookie.expires =
            *age <= 0 ? Clock::time_point::min() : nowPoint() + std::chrono::seconds(*age);
    } else {
        cookie.expires = expires;
    }
    return cookie;
}

bool expired(const Cookie& cookie, Clock::time_point now) {
    return cookie.expires && *cookie.expires <= now;
}

bool sameSite(const std::string& a, const std::string& b) {
    return domainMatch(a, b) || domainMatch(b, a);
}

}  // namespace

struct WebCookieStorage::Impl {
    mutable std::mutex mutex;
    CookieAcceptPolicy policy = CookieAcceptPolicy::OnlyFromMainDocumentDomain;
    std::vector<Kept> cookies;
    uint64_t next = 0;
};

WebCookieStorage::WebCookieStorage() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
WebCookieStorage::~WebCookieStorage() = default;

WebCookieStorage& WebCookieStorage::shared() {
    static WebCookieStorage* storage = new WebCookieStorage();  // outlives the statics
    return *storage;
}

void WebCookieStorage::setAcceptPolicy(CookieAcceptPolicy policy) {
    std::lock_guard lock(impl_->mutex);
    impl_->policy = policy;
}

CookieAcceptPolicy WebCookieStorage::acceptPolicy() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->policy;
}

bool WebCookieStorage::storeCookieLine(const std::string& url, const std::string& line,
                                       const std::string& mainDocumentURL) {
    auto where = whereOf(url);
    if (!where) {
        return false;
    }
    auto cookie = parse(line, *where);
    if (!cookie) {
        return false;
    }
    std::lock_guard lock(impl_->mutex);
    switch (impl_->policy) {
        case CookieAcceptPolicy::Never:
            return false;
        case CookieAcceptPolicy::OnlyFromMainDocumentDomain: {
            // A page address that is not http or https gives no host to compare, so the cookie is
            // refused.
            auto main = whereOf(mainDocumentURL);
            if (!main || !sameSite(where->host, main->host)) {
                return false;
            }
            break;
        }
        case CookieAcceptPolicy::Always:
            break;
    }
    auto& kept = impl_->cookies;
    const auto now = nowPoint();
    // Each accepted cookie also sweeps out the expired ones. This runs before the size check, so
    // replacing a cookie in a full store pushes no other out; the replacement goes to the end of
    // the arrival order.
    std::erase_if(kept, [&](const Kept& k) {
        return expired(k.cookie, now) ||
               (k.cookie.name == cookie->name && k.cookie.domain == cookie->domain &&
                k.cookie.path == cookie->path);
    });
    // True here means the line was accepted, not that a cookie is now held.
    if (expired(*cookie, now)) {
        return true;  // a server's way to remove it
    }
    if (kept.size() >= kMaxCookies) {
        kept.erase(kept.begin());  // kept in arrival order
    }
    kept.push_back({std::move(*cookie), impl_->next++});
    return true;
}

void WebCookieStorage::storeFromReply(const std::string& url, const net::Pairs& headers,
                                      const std::string& mainDocumentURL) {
    // Each field is stored under its own lock and its result is ignored, so one refused cookie
    // does not stop the rest. The mutex is not recursive: do not hold it around this loop.
    for (const auto& [name, value] : headers) {
        if (lower(name) == "set-cookie") {
            storeCookieLine(url, value, mainDocumentURL);
        }
    }
}

std::string WebCookieStorage::cookieHeaderForURL(const std::string& url) const {
    auto where = whereOf(url);
    if (!where) {
        return {};
    }
    // Points into the stored list, so the lock must be held until the header is built.
    std::vector<const Kept*> sent;
    std::lock_guard lock(impl_->mutex);
    const auto now = nowPoint();
    for (const auto& k : impl_->cookies) {
        const Cookie& c = k.cookie;
        bool host = c.hostOnly ? where->host == c.domain : domainMatch(where->host, c.domain);
        if (host && pathMatch(where->path, c.path) && (!c.secure || where->secure) &&
            !expired(c, now)) {
            sent.push_back(&k);
        }
    }
    // Longer paths first, then the older cookie.
    std::stable_sort(sent.begin(), sent.end(), [](const Kept* a, const Kept* b) {
        return a->cookie.path.size() > b->cookie.path.size();
    });
    std::string header;
    for (const Kept* k : sent) {
        header += (header.empty() ? "" : "; ") + k->cookie.name + "=" + k->cookie.value;
    }
    return header;
}

std::vector<Cookie> WebCookieStorage::cookies() const {
    std::lock_guard lock(impl_->mutex);
    const auto now = nowPoint();
    std::vector<Cookie> out;
    for (const auto& k : impl_->cookies) {
        // Expired cookies are just skipped here; storeCookieLine is what erases them.
        if (!expired(k.cookie, now)) {
            out.push_back(k.cookie);
        }
    }
    return out;
}

void WebCookieStorage::removeAll() {
    std::lock_guard lock(impl_->mutex);
    // The accept policy and the arrival counter stay as they were.
    impl_->cookies.clear();
}

}  // namespace platform::uikit
