// The web pages' cookies, kept in memory only (nothing reaches the disk):
// the one store of the process, with the policy that says which cookies it
// takes (WebView::setCookieAcceptPolicy sets it; the desktop backend applies
// it to its browsing context). The headless loader reads and fills it:
// replies hand in their "Set-Cookie" fields, a request asks for its "Cookie"
// field. Names, values, domains, paths, Expires / Max-Age and Secure are
// honoured as browsers do; a cookie for another site than the reply's, or a
// malformed one, is dropped. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"

namespace platform::uikit {

// Which cookies the store takes.
enum class CookieAcceptPolicy { Always, Never, OnlyFromMainDocumentDomain };

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;    // lower case, no leading "."
    bool hostOnly = true;  // only the domain itself, not its subdomains
    std::string path = "/";
    bool secure = false;                                           // sent over https only
    std::optional<std::chrono::system_clock::time_point> expires;  // none: till the process ends
};

class WebCookieStorage {
public:
    // The store every page loader of the process shares.
    static WebCookieStorage& shared();

    void setAcceptPolicy(CookieAcceptPolicy policy);
    CookieAcceptPolicy acceptPolicy() const;

    // Takes the "Set-Cookie" fields of a reply from `url`, fetched for the
    // page at `mainDocumentURL`, as the policy allows.
    void storeFromReply(const std::string& url, const net::Pairs& headers,
                        const std::string& mainDocumentURL);
    // One "Set-Cookie" value from `url`, as the policy allows; false when
    // it was dropped.
    bool storeCookieLine(const std::string& url, const std::string& line,
                         const std::string& mainDocumentURL);
    // The "Cookie" field's value for a request to `url` ("" when none).
    std::string cookieHeaderForURL(const std::string& url) const;
    // The cookies kept now (expired ones left out).
    std::vector<Cookie> cookies() const;
    void removeAll();

    // Bounds against a server that floods the store.
    static constexpr size_t kMaxCookieBytes = 4096;  // name and value together
    static constexpr size_t kMaxCookies = 1000;      // the oldest goes first

    WebCookieStorage();
    ~WebCookieStorage();
    WebCookieStorage(const WebCookieStorage&) = delete;
    WebCookieStorage& operator=(const WebCookieStorage&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::uikit
