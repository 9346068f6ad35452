// The fonts every measurement and drawing uses, pinned inside the process so
// that sizes and line breaks are the same on every machine: only the packaged
// faces are visible to the text engine, whatever the machine has installed.
#pragma once

#include <string>
#include <vector>

namespace platform::graphics {

// The font files in use (pinned on first use of any text call).
std::vector<std::string> pinnedFontFiles();
// The family list the system font resolves to, Latin face first.
std::string systemFontFamilies();

}  // namespace platform::graphics
