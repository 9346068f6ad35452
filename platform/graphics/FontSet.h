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

// Pins the fonts and lays out a first text in both weights on a worker,
// ahead of the first screen: opening and reading the faces takes
// milliseconds that a window's first frame would otherwise wait for while
// the window is being set up. A text call meanwhile waits for it.
void prepareFontsAhead();

}  // namespace platform::graphics
