// The ship's folder in the source tree: its scripts, and its media under
// "media". Test peer only.
#pragma once

#include <string>

namespace ship {

// Only ShipPaths.cpp is compiled with this path, so that every other object
// of the peer is the same in any clone of the tree and comes from the compiler
// cache there.
const std::string& shipToolsDir();

}  // namespace ship
