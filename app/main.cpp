#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/Launch.h"
#include "app/LoginDriver.h"
#include "app/ScreenWalk.h"
#include "app/WindowDriver.h"
#include "channels/sip/SIPPhone.h"
#include "core/CVXModule.h"
#include "core/CorvexManager.h"
#include "infrastructure/CorvexInfrastructure.h"

namespace {

// Large blocks (a picture being decoded, a drawing surface) come straight
// from the system and go back to it when freed. Left to itself, glibc raises
// that threshold to the largest block freed so far (the first bundle picture
// read, some 3 MB), and each later block below it then comes from the heap,
// where it stays resident among live ones once freed: about 0.6 MB of the
// logged-in window. Setting the threshold, to glibc's own starting value,
// keeps it there. A value the user gave glibc stays. Under jemalloc (see
// Allocator.cpp) glibc allocates nothing and this is left out.
void keepLargeBlocksOffTheHeap() {
#if !defined(CORVEX_JEMALLOC)
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") ||
        (tunables && std::strstr(tunables, "mmap_threshold"))) {
        return;
    }
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // The window is drawn with Cairo alone: GTK need not set up OpenGL when
    // it opens the display (with software rendering that maps and starts a
    // shader compiler of some 50 MB). Set before any thread exists; a value
    // the user gave stays.
    setenv("GDK_GL", "disable", 0);
    keepLargeBlocksOffTheHeap();
    endOnSignals();
    // The window opens without the SIP library: it is loaded and started
    // when the phone is first used (the login's registration).
    SIPPhone::setDefaultPhoneStart(SIPPhoneSettings::Start::OnFirstUse);
    if (argc == 1) {
        openLog();
        leave(runWindow());
    }
    std::string login;
    std::string screens;
    bool passwordFromStdin = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-modules") == 0) {
            for (const auto& m : CVXRegisteredModules()) {
                std::printf("%s\n", m.className.c_str());
            }
            return 0;
        }
        if (std::strcmp(argv[i], "--screens") == 0 && i + 1 < argc) {
            screens = argv[++i];
        } else if (std::strcmp(argv[i], "--login") == 0 && i + 1 < argc) {
            login = argv[++i];
        } else if (std::strcmp(argv[i], "--password-stdin") == 0) {
            passwordFromStdin = true;
        } else {
            return usage();
        }
    }
    if (login.empty() || !passwordFromStdin) {
        return usage();
    }
    openLog();
    // The password never appears on the command line, where others could read it.
    std::string password;
    std::getline(std::cin, password);
    if (!screens.empty()) {
        useWifiStandIn();
        CorvexManager::setInfrastructureFactory(makeInfrastructure);
        return runScreenWalk(screens, login, password);
    }
    return runLogin(login, password);
}
