#pragma once

// Ports on 127.0.0.1 for the tests' peers: one free now (another process may
// still take it before the peer binds it: peers that pick one check), and
// whether something listens on one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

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

}  // namespace testsupport
