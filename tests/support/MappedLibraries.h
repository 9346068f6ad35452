// What the test process has mapped: the libraries loaded on demand are
// checked absent before their first use and present after it.
#pragma once

#include <fstream>
#include <string>

namespace testsupport {

// Whether the process has a library of that name mapped.
inline bool mapsLibrary(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
