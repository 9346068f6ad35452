#pragma once

// Ports on 127.0.0.1 for the tests' peers: one free now (another process may
// still take it before the peer binds it: peers that pick one check), and
// whether something listens on one.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

namespace detail {

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// The port the system hands out for a socket of `type` bound to port 0.
inline uint16_t freePort(int type) {
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in addr = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace detail

inline uint16_t freeTcpPort() {
    return detail::freePort(SOCK_STREAM);
}

inline uint16_t freeUdpPort() {
    return detail::freePort(SOCK_DGRAM);
}

// A UDP socket bound to 127.0.0.1:`port` (0: one the system picks), or -1
// when the port is taken.
inline int boundUdpSocket(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = detail::loopback(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// The local port a socket is bound to.
inline uint16_t boundPort(int fd) {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
}

// Does something accept TCP connections on the port?
inline bool portAccepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = detail::loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Is something bound to the UDP port?
inline bool udpPortInUse(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = detail::loopback(port);
    bool inUse = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
    ::close(fd);
    return inUse;
}

// The local port of every UDP socket process `pid` holds that takes
// datagrams from anyone, one entry per socket: a peer is up once its own
// socket holds its port (another process holding it does not count), and a
// port listed twice is shared. A socket connected to one peer (a probe for
// the local address) takes only that peer's datagrams and is left out.
inline std::vector<uint16_t> udpPortsHeldBy(pid_t pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    std::set<unsigned long> inodes;
    if (DIR* dir = ::opendir((proc + "/fd").c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            char target[64];
            std::string path = proc + "/fd/" + entry->d_name;
            ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            unsigned long inode = 0;
            if (n > 0 && (target[n] = '\0', std::sscanf(target, "socket:[%lu]", &inode) == 1)) {
                inodes.insert(inode);
            }
        }
        ::closedir(dir);
    }
    std::vector<uint16_t> ports;
    for (const char* table : {"/net/udp", "/net/udp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) {
            char local[64] = {0}, remote[64] = {0};
            unsigned long inode = 0;
            // sl local_address rem_address st tx:rx tr:tm retrnsmt uid timeout inode
            if (std::sscanf(line.c_str(), "%*s %63s %63s %*s %*s %*s %*s %*s %*s %lu", local,
                            remote, &inode) == 3 &&
                inodes.count(inode) && std::string_view(remote).ends_with(":0000")) {
                const char* colon = std::strrchr(local, ':');
                ports.push_back(
                    static_cast<uint16_t>(std::strtoul(colon ? colon + 1 : "0", nullptr, 16)));
            }
        }
    }
    return ports;
}

inline bool udpPortHeldBy(pid_t pid, uint16_t port) {
    for (uint16_t held : udpPortsHeldBy(pid)) {
        if (held == port) {
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
