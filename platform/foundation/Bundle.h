// The application bundle: the folder of resources read at run time, and the
// localized strings kept in it (resources/Localizable.json, a flat map from key
// to text). Thread-safe; the strings are loaded once, on first lookup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "value/CVXValue.h"

namespace platform::foundation {

// The bundle folder; defaults to the tree's resources/ folder.
std::string bundlePath();
// Points the bundle elsewhere and forgets the strings loaded so far.
void setBundlePath(std::string path);

// The text for a key; the key itself when the bundle has no text for it.
std::string localizedString(std::string_view key);

// A file of the bundle by name and extension ("alert", "caf"), searched at
// the top and under its sounds/, images/ and files/ folders; nothing when it
// is missing or the name would leave the bundle.
std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type);

// The bundle's Info.plist as a map (empty when missing or unreadable), and
// one of its keys.
CVXValue infoDictionary();
CVXValue objectForInfoDictionaryKey(std::string_view key);

}  // namespace platform::foundation
