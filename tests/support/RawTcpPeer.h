#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP peer on 127.0.0.1 with a free port that accepts every connection,
// reads the request's head and then either says nothing at all and keeps the
// connection open (a hung server), or writes `reply` byte for byte and closes
// (a server that breaks the rules of HTTP framing).
class RawTcpPeer {
public:
    // Empty reply: silent.
    explicit RawTcpPeer(std::string reply = {}) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4096);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~RawTcpPeer() {
        ::shutdown(fd_, SHUT_RDWR);  // ends the blocking accept
        thread_.join();
        ::close(fd_);
        for (int fd : held_) {
            ::close(fd);
        }
    }
    RawTcpPeer(const RawTcpPeer&) = delete;
    RawTcpPeer& operator=(const RawTcpPeer&) = delete;

    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    size_t accepted() const { return accepted_; }

private:
    void run() {
        for (;;) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            ++accepted_;
            if (reply_.empty()) {
                held_.push_back(client);
                continue;
            }
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                head.append(buffer, static_cast<size_t>(n));
            }
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<size_t> accepted_{0};
    std::vector<int> held_;  // accept thread only, then the destructor
    std::thread thread_;
};

}  // namespace testsupport
