#include <cstdint>
#include <string>

#include "core/CVXQRCodeLink.h"
#include "tests/fuzz/FuzzSupport.h"

// A scanned text: it names nothing, or a user or group of ours whose
// identifier is one safe node, "@" and one safe host within the length
// limit, and which writes back to a code naming the same target. The ship
// check lets through only this ship's own hosts.
namespace {

constexpr std::string_view kUserHost = "ship.local";
constexpr std::string_view kGroupHost = "group.ship.local";

bool safeByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '@';
}

bool sameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::text(data, size));
    auto target = CVXQRCodeLinkTarget(text);
    if (!target) {
        return 0;
    }
    const std::string& identifier = target->identifier().value_or("");
    const size_t at = identifier.find('@');
    const bool user = target->type() == kCVXTargetTypeUser;
    if ((!user && target->type() != kCVXTargetTypeGroup) || identifier.empty() ||
        identifier.size() > kCVXQRCodeIdentifierMax || at == 0 || at == std::string::npos ||
        at + 1 == identifier.size() || identifier.find('@', at + 1) != std::string::npos ||
        identifier.find("..") != std::string::npos) {
        __builtin_trap();
    }
    for (char c : identifier) {
        if (!safeByte(c)) {
            __builtin_trap();
        }
    }
    if (text.rfind(user ? "corvex.user://" : "corvex.group://", 0) != 0) {
        __builtin_trap();
    }
    auto written = CVXQRCodeLinkText(*target);
    auto back = written ? CVXQRCodeLinkTarget(*written) : std::nullopt;
    if (!back || !(*back == *target)) {
        __builtin_trap();
    }
    const std::string_view host = std::string_view(identifier).substr(at + 1);
    const bool ours = CVXQRCodeNamesShip(*target, kUserHost, kGroupHost);
    if (ours != sameHost(host, user ? kUserHost : kGroupHost)) {
        __builtin_trap();
    }
    return 0;
}
