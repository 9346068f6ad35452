// The argument texts of a call named by a selector ("callPhone:name:", one
// ":" per argument) taken from a query text ("x=812&name=Ann"), as a page
// that calls native code writes them. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// The texts in selector order: every argument after the first from the pair
// that carries its name (names compared ignoring ASCII case and surrounding
// white space), the first from the last pair left. A selector without ":"
// takes none. Nothing when an argument cannot be filled, or when the text
// holds `maxPairs` pairs or more.
std::optional<std::vector<std::string>> selectorArguments(std::string_view selector,
                                                          std::string_view argumentText,
                                                          size_t maxPairs);

}  // namespace platform::foundation
