// The ship's scripts and media in the source tree. Test peer only.
#pragma once

#include <string>

namespace ship {

// Only ShipPaths.cpp is compiled with these paths, so that every other object
// of the peer is the same in any clone of the tree and comes from the compiler
// cache there.
const std::string& shipToolsDir();
const std::string& shipMediaDir();

}  // namespace ship
