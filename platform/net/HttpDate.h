// The dates HTTP fields carry ("Sun, 06 Nov 1994 08:49:37 GMT" and the older
// forms a cookie's Expires may use), read as the HTTP client reads them.
// Thread-safe.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace platform::net {

// Seconds since the epoch; nothing when the text is no date.
std::optional<std::time_t> parseHttpDate(const std::string& text);

}  // namespace platform::net
