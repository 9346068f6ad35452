// Property lists (XML or binary) as values: dictionaries become maps, arrays
// lists, and strings, integers, reals, booleans, dates and data their own
// kinds; and values written back as XML. Bad, oversized or too deeply nested
// input is an error value, never a crash. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "value/CVXValue.h"

namespace platform::foundation {

inline constexpr size_t kMaxPropertyListBytes = 4u << 20;
inline constexpr size_t kMaxPropertyListDepth = 64;

std::optional<CVXValue> propertyListFromData(std::string_view data, std::string* error = nullptr);
std::optional<CVXValue> propertyListWithContentsOfFile(const std::filesystem::path& path,
                                                       std::string* error = nullptr);
// Null values and objects have no form in a property list: nothing for them.
std::optional<std::string> propertyListXML(const CVXValue& value);

}  // namespace platform::foundation
