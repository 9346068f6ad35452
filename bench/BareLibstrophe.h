#pragma once

// The pieces of a bare libstrophe client that the benchmarks' floors share:
// connection and message counts, and the handlers that keep them.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>

#include <atomic>

namespace barestrophe {

struct Direct {
    std::atomic<int> received{0};
    int connected = 0;
};

inline int noDelay(xmpp_conn_t*, void* sock) {
    int one = 1;
    setsockopt(*static_cast<int*>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return 0;
}

inline void directConnHandler(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*,
                              void* ud) {
    if (event == XMPP_CONN_CONNECT) {
        ++static_cast<Direct*>(ud)->connected;
    }
}

inline int directMessageHandler(xmpp_conn_t*, xmpp_stanza_t*, void* ud) {
    ++static_cast<Direct*>(ud)->received;
    return 1;
}

}  // namespace barestrophe
