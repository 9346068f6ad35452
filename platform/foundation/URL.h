// An address split into its parts as RFC 3986 names them, every part as it
// was written: the scheme keeps its case, nothing is percent-decoded. Only
// absolute addresses ("scheme:" first) are split; text that is not a
// well-formed address gives nothing. Linear in the text's length;
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

struct URLParts {
    std::string scheme;
    bool hasAuthority = false;  // "//" after the scheme
    std::optional<std::string> user;
    std::string host;  // an IP literal keeps its brackets
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;     // without its "?"
    std::optional<std::string> fragment;  // without its "#"
};

std::optional<URLParts> splitURL(std::string_view text);

// Whether two schemes or hosts name the same (ASCII letters ignoring case).
bool equalIgnoringASCIICase(std::string_view a, std::string_view b);

// Whether `address` lies under `base`: both split, the same scheme, user,
// host and port (a scheme's default port when none is written) compared as
// parts, and a path equal to base's or under it (under its folder when base's
// path ends in "/"). A base without a host holds nothing, nor does it hold an
// address whose path has a "." or ".." segment, written or percent-encoded:
// "/h5/../admin" begins like "/h5/" but names "/admin".
bool addressLiesUnder(std::string_view address, std::string_view base);

}  // namespace platform::foundation
