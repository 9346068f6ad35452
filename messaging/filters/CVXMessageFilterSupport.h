#pragma once

#include <optional>
#include <string>
#include <string_view>

// The form in which the filters compare addresses: the bare address,
// prepared as the XMPP rules say; none for a text that is no address.
std::optional<std::string> CVXFilterAddress(std::string_view address);
