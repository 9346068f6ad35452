// Chat messages from one client to another through a local prosody: our
// stream against a minimal direct libstrophe sender and receiver, in the same
// run and against the same server. Figures: items_per_second of each burst;
// the time of one message's round trip (alice to bob, bob answers alice) of
// each, with the CPU the process used per round trip; the CPU an idle
// connected stream uses per second.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareLibstrophe.h"
#include "bench/ProcessCpu.h"
#include "channels/xmpp/XMPPStream.h"
#include "tests/support/ProsodyServer.h"

namespace {

constexpr int kMessages = 5000;

// Median and 90th percentile of the round trips, in microseconds: a loaded
// machine's stray delays would otherwise dominate the mean. And the CPU the
// whole process (every thread of it) used per round trip since `cpuBefore`.
void reportRoundTrips(benchmark::State& state, std::vector<double> us, double cpuBefore) {
    if (us.empty()) {
        return;
    }
    state.counters["cpu_us"] =
        (benchsupport::processCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(us.size());
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p90_us"] = us[us.size() * 9 / 10];
}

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

using namespace barestrophe;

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

// Alice and Bob in one context, driven by the thread that made them.
struct DirectPair {
    xmpp_ctx_t* ctx;
    Direct d;
    xmpp_conn_t* alice;
    xmpp_conn_t* bob;

    DirectPair() {
        server();
        xmpp_initialize();
        ctx = xmpp_ctx_new(nullptr, nullptr);
        alice = directConn(ctx, "alice@localhost/direct", &d);
        bob = directConn(ctx, "bob@localhost/direct", &d);
    }
    void waitConnected() {
        while (d.connected < 2) {
            xmpp_run_once(ctx, 1);
        }
    }
    ~DirectPair() {
        xmpp_disconnect(alice);
        xmpp_disconnect(bob);
        while (!xmpp_conn_is_disconnected(alice) || !xmpp_conn_is_disconnected(bob)) {
            xmpp_run_once(ctx, 1);
        }
        xmpp_conn_release(alice);
        xmpp_conn_release(bob);
        xmpp_ctx_free(ctx);
    }
};

void BM_DirectLibstrophe(benchmark::State& state) {
    DirectPair pair;
    auto& [ctx, d, alice, bob] = pair;
    xmpp_handler_add(bob, directMessageHandler, nullptr, "message", nullptr, &d);
    pair.waitConnected();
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
}

// Bob answers every message to alice; alice counts the answers.
struct Echo {
    xmpp_conn_t* bob = nullptr;
    int answers = 0;
};

int directEchoHandler(xmpp_conn_t*, xmpp_stanza_t*, void* ud) {
    static const std::string answer =
        "<message to='alice@localhost/direct' type='chat'><body>pong</body></message>";
    xmpp_send_raw(static_cast<Echo*>(ud)->bob, answer.data(), answer.size());
    return 1;
}

int directAnswerHandler(xmpp_conn_t*, xmpp_stanza_t*, void* ud) {
    ++static_cast<Echo*>(ud)->answers;
    return 1;
}

void BM_DirectLibstropheRoundTrip(benchmark::State& state) {
    DirectPair pair;
    auto& [ctx, d, alice, bob] = pair;
    Echo echo;
    echo.bob = bob;
    xmpp_handler_add(bob, directEchoHandler, nullptr, "message", nullptr, &echo);
    xmpp_handler_add(alice, directAnswerHandler, nullptr, "message", nullptr, &echo);
    pair.waitConnected();
    const std::string ping =
        "<message to='bob@localhost/direct' type='chat'><body>ping</body></message>";
    std::vector<double> us;
    double cpuBefore = benchsupport::processCpuSeconds();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int expected = echo.answers + 1;
        xmpp_send_raw(alice, ping.data(), ping.size());
        // A wait in select() ends as soon as a socket is readable.
        while (echo.answers < expected) {
            xmpp_run_once(ctx, 1);
        }
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    reportRoundTrips(state, std::move(us), cpuBefore);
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

// Alice and bob on our stream, both authenticated.
struct OurPair {
    std::shared_ptr<Counter> aliceCounter = std::make_shared<Counter>();
    std::shared_ptr<Counter> bobCounter = std::make_shared<Counter>();
    std::shared_ptr<XMPPStream> alice = ourStream("alice", aliceCounter);
    std::shared_ptr<XMPPStream> bob = ourStream("bob", bobCounter);
    OurPair() {
        while (aliceCounter->authenticated == 0 || bobCounter->authenticated == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void BM_XMPPStream(benchmark::State& state) {
    server();
    OurPair pair;
    auto& bobCounter = pair.bobCounter;
    auto& alice = pair.alice;
    auto& bob = pair.bob;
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

class Echoer : public XMPPStreamDelegate {
public:
    void xmppStreamDidAuthenticate(XMPPStream&) override { ++authenticated; }
    void xmppStreamDidReceiveMessage(XMPPStream& stream, XMPPElementPtr) override {
        auto m = XMPPElement::make("message");
        m->setAttribute("to", "alice@localhost/ours");
        m->setAttribute("type", "chat");
        auto body = XMPPElement::make("body");
        body->setText("pong");
        m->addChild(body);
        stream.sendElement(m);
    }
    std::atomic<int> authenticated{0};
};

class Answers : public XMPPStreamDelegate {
public:
    void xmppStreamDidAuthenticate(XMPPStream&) override { ++authenticated; }
    void xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr) override {
        auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex);
            ++count;
            answeredAt = now;
        }
        // Outside the lock, so that the woken sender does not wait for it.
        cv.notify_one();
    }
    std::atomic<int> authenticated{0};
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    // When the last answer reached the delegate: the round trip ends there,
    // not when the waiting benchmark thread has been woken.
    std::chrono::steady_clock::time_point answeredAt;
};

void BM_XMPPStreamRoundTrip(benchmark::State& state) {
    server();
    auto answers = std::make_shared<Answers>();
    auto echoer = std::make_shared<Echoer>();
    auto alice = XMPPStream::create();
    auto bob = XMPPStream::create();
    for (auto& [stream, user] : {std::pair{alice, "alice"}, std::pair{bob, "bob"}}) {
        stream->setMyJID(XMPPJID::make(user, "localhost", "ours"));
        stream->setHostName("127.0.0.1");
        stream->setHostPort(server().port());
        stream->setCAFile(server().caFile());
    }
    alice->addDelegate(answers, platform::dispatch::Queue::createSerial("bench.alice"));
    bob->addDelegate(echoer, platform::dispatch::Queue::createSerial("bench.bob"));
    (void)alice->connect("pw", std::chrono::seconds(10));
    (void)bob->connect("pw", std::chrono::seconds(10));
    while (answers->authenticated == 0 || echoer->authenticated == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<double> us;
    double cpuBefore = benchsupport::processCpuSeconds();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int expected;
        {
            std::lock_guard lock(answers->mutex);
            expected = answers->count + 1;
        }
        auto m = XMPPElement::make("message");
        m->setAttribute("to", "bob@localhost/ours");
        m->setAttribute("type", "chat");
        auto body = XMPPElement::make("body");
        body->setText("ping");
        m->addChild(body);
        alice->sendElement(m);
        std::unique_lock lock(answers->mutex);
        answers->cv.wait(lock, [&] { return answers->count >= expected; });
        us.push_back(
            std::chrono::duration<double, std::micro>(answers->answeredAt - start).count());
    }
    reportRoundTrips(state, std::move(us), cpuBefore);
    alice->disconnectAfterSending();
    bob->disconnectAfterSending();
    while (alice->isConnected() || bob->isConnected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Two connected streams with nothing to do: the processor time of the
// streams' loop and the pool (`cpu_per_s`).
void BM_XMPPStreamIdle(benchmark::State& state) {
    server();
    OurPair pair;
    auto& alice = pair.alice;
    auto& bob = pair.bob;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    benchsupport::reportIdleCpu(state);
    alice->disconnectAfterSending();
    bob->disconnectAfterSending();
    while (alice->isConnected() || bob->isConnected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The floors run first, while no stream of ours uses libstrophe.
BENCHMARK(BM_DirectLibstrophe)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectLibstropheRoundTrip)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_XMPPStream)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XMPPStreamRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_XMPPStreamIdle)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
