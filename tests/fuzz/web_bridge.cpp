#include <glib.h>

#include <cstdint>
#include <string>

#include "platform/foundation/SelectorArguments.h"
#include "platform/foundation/URL.h"
#include "tests/fuzz/FuzzSupport.h"

// A page's native call and the page that makes it. The first byte picks the
// ship's page address and the selector; the rest is split at the first
// newline into the page's address and the call's argument text.
//
// The page check never lets through a page that another URL parser (GLib's)
// reads as lying elsewhere: any other scheme, user, host or port, or a path
// outside the ship's folder. The argument texts are as many as the selector
// names, each a piece of the call's text, and none without a text of
// fewer pairs than the limit.
namespace {

struct Ship {
    const char* base;
    const char* scheme;
    const char* host;
    int port;
    const char* folder;  // the path an accepted page's path starts with
};
constexpr Ship kShips[] = {
    {"http://127.0.0.1:8080/h5/", "http", "127.0.0.1", 8080, "/h5/"},
    {"https://Ship.Example/app", "https", "ship.example", 443, "/app"},
    {"http://ship.local", "http", "ship.local", 80, "/"},
    {"http://[::1]:9000/h5/", "http", "[::1]", 9000, "/h5/"},
};

constexpr const char* kSelectors[] = {"openPage",
                                      "callPhoneFromNumber:", "pay:order:amount:", "a: b :c:"};
constexpr size_t kMaxPairs = 32;

void checkPage(const Ship& ship, const std::string& page) {
    // GLib reads up to a NUL: such a page is read by the check alone.
    if (!platform::foundation::addressLiesUnder(page, ship.base) ||
        page.find('\0') != std::string::npos) {
        return;
    }
    GUri* uri =
        g_uri_parse(page.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    if (!uri) {
        // A text GLib cannot read is no address a web view would show.
        return;
    }
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const char* user = g_uri_get_userinfo(uri);
    std::string hostText = host ? host : "";
    if (hostText.find(':') != std::string::npos) {
        hostText = "[" + hostText + "]";
    }
    int port = g_uri_get_port(uri);
    if (port == -1) {
        port = g_ascii_strcasecmp(scheme, "https") == 0 ? 443 : 80;
    }
    const std::string path = g_uri_get_path(uri);
    const bool same = g_ascii_strcasecmp(scheme, ship.scheme) == 0 && user == nullptr &&
                      g_ascii_strcasecmp(hostText.c_str(), ship.host) == 0 && port == ship.port &&
                      (path.empty() ? std::string("/") : path).rfind(ship.folder, 0) == 0;
    g_uri_unref(uri);
    if (!same) {
        __builtin_trap();
    }
}

void checkArguments(const char* selector, std::string_view text) {
    auto arguments = platform::foundation::selectorArguments(selector, text, kMaxPairs);
    if (!arguments) {
        return;
    }
    size_t colons = 0;
    for (const char* c = selector; *c; ++c) {
        colons += *c == ':' ? 1 : 0;
    }
    size_t pairs = 1;
    for (char c : text) {
        pairs += c == '&' ? 1 : 0;
    }
    if (arguments->size() != colons || (colons > 0 && pairs >= kMaxPairs)) {
        __builtin_trap();
    }
    for (const auto& argument : *arguments) {
        if (argument.size() > text.size() ||
            (!argument.empty() && text.find(argument) == std::string_view::npos)) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Ship& ship = kShips[data[0] % std::size(kShips)];
    const char* selector = kSelectors[(data[0] / std::size(kShips)) % std::size(kSelectors)];
    const std::string_view rest = fuzz::text(data + 1, size - 1);
    const size_t newline = rest.find('\n');
    const std::string page(rest.substr(0, newline));
    const std::string_view arguments =
        newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    checkPage(ship, page);
    checkArguments(selector, arguments);
    return 0;
}
