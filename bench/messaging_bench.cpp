// Messaging figures. A burst of text messages from passenger A to B on the
// local ship, each sent through A's sender and archived on both sides
// (received at B, confirmed sent at A), beside the same burst between a bare
// libstrophe pair through the same server, in the same run, each message the
// stanza the stack writes for it: once storing
// nothing, and once with each side archiving its messages into a bare SQLite
// file, the fair floor of the whole job. And opening a conversation of
// 100,000 stored messages: the first page of 30 rows with their separators.
// Beside each burst, the processor time per message of the XMPP server and
// of this process (every thread), which show where a slower rate than the
// floor's comes from; ours and the archiving floor include the stores'
// copying of the burst into their files once it is over. Of this process's
// time, the kernel's part (`system_us`) and the times a thread gave up its
// processor (`switches`), per message: what hand-offs between threads cost.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "bench/BareArchive.h"
#include "bench/BareLibstrophe.h"
#include "bench/ProcessCpu.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "core/CVXEvents.h"
#include "core/CVXGuid.h"
#include "messaging/CVXMessageHistor.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "platform/net/NetworkInfo.h"
#include "storage/CVXCoreDataStorager.h"
#include "tests/messaging/ShipPassenger.h"

namespace {

using namespace messagingtest;
constexpr int kBurst = 2000;

// One ship and two logged-in passengers for every benchmark; stopped at exit.
struct Ship {
    sippeers::TempDir home{"corvex-messaging-bench"};
    std::unique_ptr<LocalShip> ship;
    std::unique_ptr<Passenger> a;
    std::unique_ptr<Passenger> b;

    Ship() {
        platform::foundation::FilePaths::setHome(home.path());
        platform::net::NetworkInfo::setCurrent(
            std::make_shared<platform::net::FixedNetworkInfo>("ShipNet", true));
        ship = std::make_unique<LocalShip>();
        if (!ship->ok()) {
            return;
        }
        a = std::make_unique<Passenger>(*ship, LocalShip::kPassenger);
        b = std::make_unique<Passenger>(*ship, LocalShip::kOtherPassenger);
    }
    bool ready() const { return a && b && a->loggedIn && b->loggedIn; }
    static Ship& shared() {
        static Ship s;
        return s;
    }
    // The XMPP server's processor time so far, in seconds; 0 when unknown.
    double serverCpuSeconds() const {
        pid_t pid = 0;
        std::ifstream(ship->dir() + "/xmpp/prosody.pid") >> pid;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (pid <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            return 0;
        }
        // After the command's name: the state and ten more fields, then utime and stime.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 0; i < 11; ++i) {
            fields >> field;
        }
        double utime = 0;
        double stime = 0;
        fields >> utime >> stime;
        return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

// Processor time per message since the figures in `before`.
struct CpuFigures {
    double server;
    double process;
    double system;
    double switches;
    static CpuFigures now(const Ship& ship) {
        // One reading for the three figures of this process.
        const rusage usage = benchsupport::processUsage();
        return {ship.serverCpuSeconds(), benchsupport::cpuSeconds(usage),
                benchsupport::seconds(usage.ru_stime), benchsupport::switches(usage)};
    }
    void report(benchmark::State& state, const Ship& ship) const {
        CpuFigures after = now(ship);
        double messages = static_cast<double>(state.iterations()) * kBurst;
        if (messages > 0) {
            state.counters["server_us"] = (after.server - server) * 1e6 / messages;
            state.counters["process_us"] = (after.process - process) * 1e6 / messages;
            state.counters["system_us"] = (after.system - system) * 1e6 / messages;
            state.counters["switches"] = (after.switches - switches) / messages;
        }
    }
};

void BM_SenderAndArchiversBurst(benchmark::State& state) {
    Ship& ship = Ship::shared();
    if (!ship.ready()) {
        state.SkipWithError("the local ship did not start");
        return;
    }
    auto toB = ship.a->messagerTo(*ship.b);
    // Stores announced: received at B (peer A), sent at A (peer B).
    struct Counts {
        std::atomic<int> receivedAtB{0};
        std::atomic<int> sentAtA{0};
    };
    auto counts = std::make_shared<Counts>();
    std::string aAddress = ship.a->address;
    std::string bAddress = ship.b->address;
    CVXEventToken token = 0;
    CVXEventBus::sharedInstance()
        ->subscribeEvent(CVXEvent::MsgArchived,
                         CVXEventBlock([counts, aAddress, bAddress](const std::string&,
                                                                    const CVXValue& argument) {
                             auto m = argument["message"].object<CVXMessage>();
                             if (m && m->peer() == aAddress) {
                                 ++counts->receivedAtB;
                             } else if (m && m->peer() == bAddress) {
                                 ++counts->sentAtA;
                             }
                         }))
        ->setToken()(&token);
    int finished = 0;
    // Sends `n` messages; true once each is archived on both sides and reported sent.
    auto burst = [&](int n) {
        counts->receivedAtB = 0;
        counts->sentAtA = 0;
        finished = 0;
        for (int i = 0; i < n; ++i) {
            toB->sendTextMessage("message " + std::to_string(i),
                                 [&finished](bool ok, const std::optional<std::string>&) {
                                     finished += ok ? 1 : 0;
                                 });
        }
        return platform::dispatch::runMainQueueUntil(
            [&] { return counts->receivedAtB == n && counts->sentAtA == n && finished == n; },
            std::chrono::seconds(60));
    };
    // The stores open their files with their first message: done before the
    // figures, as the floors open theirs before theirs.
    if (!burst(1)) {
        state.SkipWithError("the first message did not arrive");
        CVXEventBus::sharedInstance()->unsubscribeForToken(token);
        return;
    }
    CpuFigures before = CpuFigures::now(ship);
    for (auto _ : state) {
        if (!burst(kBurst)) {
            state.SkipWithError("the burst did not arrive");
            break;
        }
    }
    // The stores copy the burst's pages into their files once writes pause:
    // that work is the burst's too (settle_us, within process_us).
    double burstEnded = benchsupport::processCpuSeconds();
    std::this_thread::sleep_for(storage::SQLiteDatabase::CheckpointFrames{}.pause * 2);
    state.counters["settle_us"] = (benchsupport::processCpuSeconds() - burstEnded) * 1e6 /
                                  (static_cast<double>(state.iterations()) * kBurst);
    before.report(state, ship);
    CVXEventBus::sharedInstance()->unsubscribeForToken(token);
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// ---- the floors: libstrophe used directly, both passengers on this thread ----

using namespace barestrophe;

// Each side's bare archive: A stores what it sends, B what it receives.
struct BareArchives {
    BareArchive a;
    BareArchive b;
    Direct* direct = nullptr;
    bool ok = true;
};

int archivingMessageHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* ud) {
    auto* archives = static_cast<BareArchives*>(ud);
    // The message's identifier is its own element, as the stack reads it.
    xmpp_stanza_t* identifier = xmpp_stanza_get_child_by_name(stanza, "identifier");
    char* id = identifier ? xmpp_stanza_get_text(identifier) : nullptr;
    std::string_view from = xmpp_stanza_get_from(stanza) ? xmpp_stanza_get_from(stanza) : "";
    char* body = xmpp_message_get_body(stanza);
    archives->ok = archives->ok && id && body &&
                   archives->b.store(id, std::string(from.substr(0, from.find('/'))), body, false);
    xmpp_free(xmpp_stanza_get_context(stanza), id);
    xmpp_free(xmpp_stanza_get_context(stanza), body);
    ++archives->direct->received;
    return 1;
}

// The burst between a bare pair; with `archives`, each side also archives
// each message it sends or receives.
void runBarePair(benchmark::State& state, BareArchives* archives) {
    Ship& ship = Ship::shared();
    if (!ship.ready()) {
        state.SkipWithError("the local ship did not start");
        return;
    }
    const CVXValue& vars = ship.ship->variables();
    std::string server = vars["URL_XMPP_SERVER"].toString();
    std::string host = server.substr(0, server.find(':'));
    auto port = static_cast<unsigned short>(std::stoi(server.substr(server.find(':') + 1)));
    std::string caFile = vars["STR_XMPP_CA_FILE"].toString();
    xmpp_initialize();
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    Direct d;
    auto connect = [&](const std::string& login) {
        xmpp_conn_t* conn = xmpp_conn_new(ctx);
        xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
        xmpp_conn_set_sockopt_callback(conn, noDelay);
        xmpp_conn_set_cafile(conn, caFile.c_str());
        std::string jid = login + "@ship.local/direct";
        std::string password = ship.ship->password(login);
        xmpp_conn_set_jid(conn, jid.c_str());
        xmpp_conn_set_pass(conn, password.c_str());
        xmpp_connect_client(conn, host.c_str(), port, directConnHandler, &d);
        return conn;
    };
    xmpp_conn_t* a = connect(LocalShip::kPassenger);
    xmpp_conn_t* b = connect(LocalShip::kOtherPassenger);
    if (archives) {
        archives->direct = &d;
        xmpp_handler_add(b, archivingMessageHandler, nullptr, "message", nullptr, archives);
    } else {
        xmpp_handler_add(b, directMessageHandler, nullptr, "message", nullptr, &d);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (d.connected < 2 && std::chrono::steady_clock::now() < deadline) {
        xmpp_run_once(ctx, 1);
    }
    if (d.connected < 2) {
        state.SkipWithError("the bare pair did not connect");
    } else {
        // B's bare address, as the sender writes to: the server hands the
        // message to B's available resource of the highest priority, here
        // this one (the application's own connection has priority 0).
        const std::string available = "<presence><priority>1</priority></presence>";
        xmpp_send_raw(b, available.data(), available.size());
        for (int i = 0; i < 50; ++i) {
            xmpp_run_once(ctx, 1);
        }
        std::string to = std::string(LocalShip::kOtherPassenger) + "@ship.local";
        CpuFigures before = CpuFigures::now(ship);
        for (auto _ : state) {
            d.received = 0;
            for (int i = 0; i < kBurst; ++i) {
                // The stanza the stack writes for a text message, byte for byte
                // but its identifier: the floors carry the same bytes.
                std::string body = "message " + std::to_string(i);
                std::string id = CVXGuid::guid();
                std::string text = "<message type=\"chat\" to=\"" + to + "\" id=\"" + id +
                                   "\"><body>" + body + "</body><x xmlns=\"" +
                                   kCVXNamespaceMessageExtension +
                                   "\"><contentType>text/plain</contentType></x><identifier>" + id +
                                   "</identifier></message>";
                if (archives) {
                    archives->ok = archives->ok && archives->a.store(id, to, body, true);
                }
                xmpp_send_raw(a, text.data(), text.size());
            }
            while (d.received < kBurst) {
                xmpp_run_once(ctx, 1);
                if (archives) {
                    archives->ok =
                        archives->ok && archives->a.saveIfPaused() && archives->b.saveIfPaused();
                }
            }
            if (archives) {
                // The burst is over: a pause.
                archives->ok = archives->ok && archives->a.save() && archives->b.save();
                if (!archives->ok) {
                    state.SkipWithError("the bare archives failed");
                    break;
                }
            }
        }
        if (archives) {
            // As ours: the copying into the files after the burst is counted.
            std::this_thread::sleep_for(storage::SQLiteDatabase::CheckpointFrames{}.pause * 2);
        }
        before.report(state, ship);
        state.SetItemsProcessed(state.iterations() * kBurst);
    }
    xmpp_disconnect(a);
    xmpp_disconnect(b);
    while (!xmpp_conn_is_disconnected(a) || !xmpp_conn_is_disconnected(b)) {
        xmpp_run_once(ctx, 1);
    }
    xmpp_conn_release(a);
    xmpp_conn_release(b);
    xmpp_ctx_free(ctx);
}

void BM_BareLibstropheBurst(benchmark::State& state) {
    runBarePair(state, nullptr);
}

// The fair floor: the bare pair doing the stack's whole job, each side
// archiving every message into a bare file of its own.
void BM_BareLibstropheArchivedBurst(benchmark::State& state) {
    sippeers::TempDir home{"corvex-bare-archives"};
    BareArchives archives;
    std::string error;
    if (!archives.a.open((home.path() / "a.sqlite").string(), error) ||
        !archives.b.open((home.path() / "b.sqlite").string(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    runBarePair(state, &archives);
}

// ---- opening a long conversation ----

void BM_HistoryFirstPageOf100k(benchmark::State& state) {
    static sippeers::TempDir home{"corvex-history-bench"};
    platform::foundation::FilePaths::setHome(home.path());
    auto store = std::make_shared<CVXCoreDataStorager>();
    if (store->setStoragerIdentifier("history").isError()) {
        state.SkipWithError("no store");
        return;
    }
    const std::string peer = "bob@ship.local";
    auto start = CVXValue::Date(std::chrono::hours(24 * 20000));
    // Messages a minute apart, some of them at the same second, and a
    // thousand of another conversation interleaved.
    CVXStatusInfo filled = store->executeBlock([&] {
        for (int i = 0; i < 100000; ++i) {
            auto m =
                textMessage("m" + std::to_string(i), peer,
                            start + std::chrono::seconds(60 * (i / 2) + (i % 7 == 0 ? 200 : 0)),
                            "message number " + std::to_string(i));
            (void)store->storeObject(m, m->identifier(), kCVXRecordTypeMessage);
            if (i % 100 == 0) {
                auto other = textMessage("o" + std::to_string(i), "carol@ship.local", m->time());
                (void)store->storeObject(other, other->identifier(), kCVXRecordTypeMessage);
            }
        }
    });
    if (filled.isError()) {
        state.SkipWithError("the store was not filled");
        return;
    }
    auto bus = CVXEventBus::create();
    size_t rows = 0;
    for (auto _ : state) {
        auto history = CVXMessageHistor::create(
            store, CVXInteractionTarget(kCVXTargetTypeUser, peer), {}, bus);
        history->activate();
        rows = history->histories().size();
        state.PauseTiming();
        history->deactivate();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_SenderAndArchiversBurst)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibstropheBurst)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibstropheArchivedBurst)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HistoryFirstPageOf100k)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
