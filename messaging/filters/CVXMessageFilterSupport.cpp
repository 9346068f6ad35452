#include "messaging/filters/CVXMessageFilterSupport.h"

std::optional<std::string> CVXFilterAddress(std::string_view address) {
    // The resource goes; node and domain compare without regard to case.
    std::string_view bare = address.substr(0, address.find('/'));
    auto at = bare.find('@');
    if (bare.empty() || at == 0 || at + 1 == bare.size()) {
        return std::nullopt;
    }
    std::string out(bare);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}
