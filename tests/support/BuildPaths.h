#pragma once

// Where the tests find the source tree and the programs of the build. Only
// BuildPaths.cpp is compiled with these paths, so that every other object of
// the tests is the same in any clone of the tree and comes from the compiler
// cache there.

#include <string>

namespace testsupport {

// The root of the source tree (the local ship's scripts, fixtures).
const std::string& sourceDir();
// The local ship's REST peer, as built.
const std::string& shipRestPeerPath();
// The application, as built.
const std::string& appPath();

}  // namespace testsupport
