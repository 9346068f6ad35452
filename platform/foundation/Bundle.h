// The application bundle: the folder of resources read at run time, and the
// localized strings kept in it (resources/Localizable.json, a flat map from key
// to text). Thread-safe; the strings are loaded once, on first lookup.
#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// The bundle folder; defaults to the tree's resources/ folder.
std::string bundlePath();
// Points the bundle elsewhere and forgets the strings loaded so far.
void setBundlePath(std::string path);

// The text for a key; the key itself when the bundle has no text for it.
std::string localizedString(std::string_view key);

}  // namespace platform::foundation
