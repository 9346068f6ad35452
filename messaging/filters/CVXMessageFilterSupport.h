#pragma once

#include <optional>
#include <string>
#include <string_view>

// The form in which the filters compare addresses: the bare address with its
// ASCII letters in lower case (the server's addresses are ASCII); none for an
// empty text or one with an empty node or domain.
std::optional<std::string> CVXFilterAddress(std::string_view address);
