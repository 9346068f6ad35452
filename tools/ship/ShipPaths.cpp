#include "tools/ship/ShipPaths.h"

namespace ship {

const std::string& shipToolsDir() {
    static const std::string dir = CORVEX_SHIP_TOOLS;
    return dir;
}

const std::string& shipMediaDir() {
    static const std::string dir = CORVEX_SHIP_MEDIA;
    return dir;
}

}  // namespace ship
