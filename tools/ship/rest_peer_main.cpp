// Runs the local REST peer. Prints "PORT <n>" once it listens, so a parent
// process can find it.
//   corvex_ship_rest_peer [PORT] [--passengers FILE] [--ship DIR] [--until-signal]
// FILE holds one passenger a line: login name, password, display name,
// separated by spaces (the name may hold spaces). With --ship the peer plays
// the ship's side with the XMPP server and registrar of the local ship in DIR
// (presence, password changes). Without --until-signal the
// peer runs until stdin closes; with it, until SIGTERM or SIGINT (for a peer
// started in the background).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/ship/RestPeer.h"

namespace {

bool loadPassengers(ship::RestPeer& peer, const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string login, password, name;
        if (!(fields >> login >> password)) {
            continue;
        }
        std::getline(fields >> std::ws, name);
        if (!peer.addPassenger(login, password, name.empty() ? login : name)) {
            std::fprintf(stderr, "passenger %s exists already\n", login.c_str());
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    const char* passengers = nullptr;
    const char* shipDir = nullptr;
    bool untilSignal = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passengers") == 0 && i + 1 < argc) {
            passengers = argv[++i];
        } else if (std::strcmp(argv[i], "--ship") == 0 && i + 1 < argc) {
            shipDir = argv[++i];
        } else if (std::strcmp(argv[i], "--until-signal") == 0) {
            untilSignal = true;
        } else {
            port = std::atoi(argv[i]);
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (untilSignal) {
        // Blocked before any thread starts, so every thread leaves them to sigwait.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    }
    ship::RestPeer peer;
    if (passengers && !loadPassengers(peer, passengers)) {
        return 1;
    }
    if (shipDir) {
        peer.joinShip(shipDir);
    }
    if (!peer.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("PORT %d\n", peer.port());
    std::fflush(stdout);
    if (untilSignal) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    peer.stop();
    return 0;
}
