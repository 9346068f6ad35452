// Runs the local REST peer until stdin closes or a signal ends the process.
// Prints "PORT <n>" once it listens, so a parent process can find it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/ship/RestPeer.h"

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    ship::RestPeer peer;
    if (!peer.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("PORT %d\n", peer.port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    peer.stop();
    return 0;
}
