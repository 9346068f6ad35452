// Chat messages from one client to another through a local prosody: our
// stream against a minimal direct libstrophe sender and receiver, in the same
// run and against the same server. Figures: items_per_second of each.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "channels/xmpp/XMPPStream.h"
#include "tests/support/ProsodyServer.h"

namespace {

constexpr int kMessages = 5000;

testsupport::ProsodyServer& server() {
    // Destroyed at exit, which stops the server and removes its folder.
    static testsupport::ProsodyServer s;
    static const bool ready = s.start() && s.addUser("alice", "pw") && s.addUser("bob", "pw");
    if (!ready) {
        std::fprintf(stderr, "prosody did not start\n");
        std::abort();
    }
    return s;
}

// ---- the floor: libstrophe used directly, both clients on this thread ----

struct Direct {
    std::atomic<int> received{0};
    int connected = 0;
};

int noDelay(xmpp_conn_t*, void* sock) {
    int one = 1;
    setsockopt(*static_cast<int*>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return 0;
}

void directConnHandler(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* ud) {
    if (event == XMPP_CONN_CONNECT) {
        ++static_cast<Direct*>(ud)->connected;
    }
}

int directMessageHandler(xmpp_conn_t*, xmpp_stanza_t*, void* ud) {
    ++static_cast<Direct*>(ud)->received;
    return 1;
}

xmpp_conn_t* directConn(xmpp_ctx_t* ctx, const char* jid, Direct* d) {
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_sockopt_callback(conn, noDelay);
    xmpp_conn_set_cafile(conn, server().caFile().c_str());
    xmpp_conn_set_jid(conn, jid);
    xmpp_conn_set_pass(conn, "pw");
    xmpp_connect_client(conn, "127.0.0.1", server().port(), directConnHandler, d);
    return conn;
}

void BM_DirectLibstrophe(benchmark::State& state) {
    server();
    xmpp_initialize();
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    Direct d;
    xmpp_conn_t* alice = directConn(ctx, "alice@localhost/direct", &d);
    xmpp_conn_t* bob = directConn(ctx, "bob@localhost/direct", &d);
    xmpp_handler_add(bob, directMessageHandler, nullptr, "message", nullptr, &d);
    while (d.connected < 2) {
        xmpp_run_once(ctx, 1);
    }
    for (auto _ : state) {
        d.received = 0;
        for (int i = 0; i < kMessages; ++i) {
            std::string text = "<message to='bob@localhost/direct' type='chat'><body>message " +
                               std::to_string(i) + "</body></message>";
            xmpp_send_raw(alice, text.data(), text.size());
        }
        while (d.received < kMessages) {
            xmpp_run_once(ctx, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    xmpp_disconnect(alice);
    xmpp_disconnect(bob);
    while (!xmpp_conn_is_disconnected(alice) || !xmpp_conn_is_disconnected(bob)) {
        xmpp_run_once(ctx, 1);
    }
    xmpp_conn_release(alice);
    xmpp_conn_release(bob);
    xmpp_ctx_free(ctx);
}

// ---- ours ----

class Counter : public XMPPStreamDelegate {
public:
    void xmppStreamDidAuthenticate(XMPPStream&) override { ++authenticated; }
    void xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr) override { ++received; }
    std::atomic<int> authenticated{0};
    std::atomic<int> received{0};
};

std::shared_ptr<XMPPStream> ourStream(const char* user, const std::shared_ptr<Counter>& counter) {
    auto stream = XMPPStream::create();
    stream->setMyJID(XMPPJID::make(user, "localhost", "ours"));
    stream->setHostName("127.0.0.1");
    stream->setHostPort(server().port());
    stream->setCAFile(server().caFile());
    stream->addDelegate(counter, platform::dispatch::Queue::createSerial("bench.xmpp"));
    (void)stream->connect("pw", std::chrono::seconds(10));
    return stream;
}

void BM_XMPPStream(benchmark::State& state) {
    server();
    auto aliceCounter = std::make_shared<Counter>();
    auto bobCounter = std::make_shared<Counter>();
    auto alice = ourStream("alice", aliceCounter);
    auto bob = ourStream("bob", bobCounter);
    while (aliceCounter->authenticated == 0 || bobCounter->authenticated == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
        bobCounter->received = 0;
        for (int i = 0; i < kMessages; ++i) {
            auto m = XMPPElement::make("message");
            m->setAttribute("to", "bob@localhost/ours");
            m->setAttribute("type", "chat");
            auto body = XMPPElement::make("body");
            body->setText("message " + std::to_string(i));
            m->addChild(body);
            alice->sendElement(m);
        }
        while (bobCounter->received < kMessages) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    alice->disconnectAfterSending();
    bob->disconnectAfterSending();
    while (alice->isConnected() || bob->isConnected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The floor runs first, while no stream of ours uses libstrophe.
BENCHMARK(BM_DirectLibstrophe)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XMPPStream)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
