// A local REST server of ours on 127.0.0.1 with a free port, speaking the
// servers' envelope: replies {"Result": {"errorCode", "errorMessage", ...}},
// JSON POST bodies are one entity-key object. Serves the routes the tests
// need; runs on its own threads between start() and stop(). Test peer only.
#pragma once

#include <memory>
#include <string>

namespace ship {

class RestPeer {
public:
    RestPeer();
    ~RestPeer();
    RestPeer(const RestPeer&) = delete;
    RestPeer& operator=(const RestPeer&) = delete;

    // Listens on 127.0.0.1: a free port when `port` is 0. False when it cannot.
    bool start(int port = 0);
    // Lets every held request go, then stops listening.
    void stop();
    int port() const;
    // "http://127.0.0.1:PORT/": the base address of every service.
    std::string baseURL() const;

    // Requests to "hold" wait until released (or the peer stops), so a test
    // can make a reply arrive after a time limit without sleeping.
    size_t heldCount() const;
    void releaseHeld();
    // Replies sent by "hold" so far.
    size_t releasedCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ship
