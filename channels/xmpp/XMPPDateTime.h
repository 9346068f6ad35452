// Reads the date and time texts that XMPP extensions carry: the DateTime
// profile (CCYY-MM-DDThh:mm:ss[.sss](Z|±hh:mm)) and the Date profile
// (CCYY-MM-DD, midnight UTC). Pure functions: usable on any queue.
#pragma once

#include <optional>
#include <string_view>

#include "value/CVXValue.h"

// The moment a text names; none for a text of neither profile or an
// impossible date or time.
std::optional<CVXValue::Date> XMPPParseDateTime(std::string_view text);
