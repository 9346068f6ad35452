#include <cstdio>
#include <cstring>

#include "core/CVXModule.h"

// For now the application builds the runtime core and reports which modules
// registered themselves; the servers, the local ship and the screens follow.
int main(int argc, char** argv) {
    bool listOnly = argc > 1 && std::strcmp(argv[1], "--list-modules") == 0;
    if (!listOnly) {
        std::printf("corvex: runtime core only; no servers or screens are built yet.\n");
        std::printf("registered modules:\n");
    }
    for (const auto& m : CVXRegisteredModules()) {
        std::printf("%s\n", m.className.c_str());
    }
    return 0;
}
