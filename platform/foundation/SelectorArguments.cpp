/*
 * Fills a selector's arguments from query pairs in two passes. Arguments after the first claim
 * pairs by name, and only then does the first take the last unclaimed pair, so the passes cannot
 * be swapped. Values are copied as written, without percent decoding.
 */
#include "platform/foundation/SelectorArguments.h"

#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace platform::foundation {

namespace {

// Empty parts are kept, so there is one part more than there are separators: "a:b:" gives "a", "b"
// and "".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

}  // namespace

std::optional<std::vector<std::string>> selectorArguments(std::string_view selector,
                                                          std::string_view argumentText,
                                                          size_t maxPairs) {
    std::vector<std::string_view> names = split(selector, ':');
    if (names.size() < 2) {
        return std::vector<std::string>{};
    }
    // "callPhone:name:" has three parts, hence two arguments; names[1] labels the second one.
    const size_t count = names.size() - 1;
    if (argumentText.empty()) {
        return std::nullopt;
    }
    std::vector<std::string_view> pairs = split(argumentText, '&');
    if (pairs.size() >= maxPairs) {
        return std::nullopt;
    }
    std::vector<bool> claimed(pairs.size(), false);
    std::vector<std::string> arguments(count);
    for (size_t i = 1; i < count; ++i) {
        std::string name = trimWhitespace(names[i]);
        bool found = false;
        for (size_t p = 0; p < pairs.size() && !found; ++p) {
            std::vector<std::string_view> pieces = split(pairs[p], '=');
            // A claimed pair is passed over, so a label that occurs twice needs two pairs.
            if (pieces.size() == 2 && !claimed[p] &&
                equalIgnoringASCIICase(trimWhitespace(pieces[0]), name)) {
                arguments[i] = std::string(pieces[1]);
                claimed[p] = true;
                found = true;
            }
        }
        if (!found) {
            return std::nullopt;
        }
    }
    for (size_t p = pairs.size(); p-- > 0;) {
        if (claimed[p]) {
            continue;
        }
        // Only this pair is tried: without "=" the call fails. "x=1=2" yields "1".
        size_t equals = pairs[p].find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view value = pairs[p].substr(equals + 1);
        arguments[0] = std::string(value.substr(0, value.find('=')));
        return arguments;
    }
    return std::nullopt;
}

}  // namespace platform::foundation
