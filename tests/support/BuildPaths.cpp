/*
 * Turns the path macros that the build must define into strings, each constructed once, on its
 * function's first call.
 */
#include "tests/support/BuildPaths.h"

namespace testsupport {

const std::string& sourceDir() {
    static const std::string dir = CORVEX_SOURCE_DIR;
    return dir;
}

const std::string& shipRestPeerPath() {
    static const std::string path = CORVEX_SHIP_REST_PEER;
    return path;
}

const std::string& appPath() {
    static const std::string path = CORVEX_APP;
    return path;
}

}  // namespace testsupport
