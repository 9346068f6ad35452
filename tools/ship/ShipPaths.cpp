/*
 * Returns the ship folder's path, built from CORVEX_SHIP_TOOLS on first use.
 */
#include "tools/ship/ShipPaths.h"

namespace ship {

const std::string& shipToolsDir() {
    static const std::string dir = CORVEX_SHIP_TOOLS;
    return dir;
}

}  // namespace ship
