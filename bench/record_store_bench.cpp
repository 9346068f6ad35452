#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareArchive.h"
#include "core/CVXDataStorager.h"
#include "core/CVXMessage.h"
#include "platform/foundation/FilePaths.h"
#include "storage/CVXCoreDataStorager.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<CVXChatMessage> message(const std::string& id, const std::string& peer,
                                        int64_t micros) {
    auto m = std::make_shared<CVXChatMessage>();
    m->setIdentifier(id);
    m->setPeer(peer);
    m->setTime(CVXValue::Date(std::chrono::microseconds(micros)));
    auto text = std::make_shared<CVXTextContent>();
    text->setBody("See you at the pool deck at eight, bring a towel");
    m->setContent(text);
    m->setProperty("sender", peer);
    return m;
}

std::string peerOf(int conversation) {
    return "passenger" + std::to_string(conversation) + "@ship.corvex";
}

fs::path freshHome(const std::string& name) {
    fs::path home =
        fs::temp_directory_path() / ("corvex-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    platform::foundation::FilePaths::setHome(home);
    return home;
}

constexpr int kMessages = 100000;
constexpr int kConversations = 1000;

// A store on an emptied home, its file already open.
std::unique_ptr<CVXCoreDataStorager> freshStore(const fs::path& home) {
    fs::remove_all(home);
    platform::foundation::FilePaths::setHome(home);
    auto store = std::make_unique<CVXCoreDataStorager>();
    CVXStatusInfo error;
    (void)store->objectForKey("warm-up", kCVXRecordTypeMessage, error);
    return store;
}

// kMessages messages spread over kConversations, identified by prefix + index.
std::vector<std::shared_ptr<CVXChatMessage>> messages(const std::string& prefix) {
    std::vector<std::shared_ptr<CVXChatMessage>> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        out.push_back(message(prefix + std::to_string(i), peerOf(i % kConversations), i));
    }
    return out;
}

// Microseconds a call takes.
template <class F>
double timed(F&& f, bool& ok) {
    auto begin = std::chrono::steady_clock::now();
    ok = f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
        .count();
}

// Wall time and this thread's processor time spent in calls.
struct Spent {
    double wallMicros = 0;
    double cpuMicros = 0;

    template <class F>
    bool add(F&& f) {
        auto cpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
        };
        bool ok = false;
        const double before = cpu();
        wallMicros += timed(std::forward<F>(f), ok);
        cpuMicros += cpu() - before;
        return ok;
    }
};

using Batch = std::vector<std::shared_ptr<CVXChatMessage>>;
constexpr int kSaveBatch = 100;

// Ours: one archiver's burst of kSaveBatch writes from `start`, in one block;
// the save rule saves them before the call returns.
bool archiveBatch(CVXCoreDataStorager& store, const Batch& batch, int start, std::string& error) {
    CVXStatusInfo saved = store.executeBlock([&] {
        for (int i = start; i < start + kSaveBatch; ++i) {
            (void)store.storeObject(batch[i], batch[i]->identifier(), kCVXRecordTypeMessage);
        }
    });
    if (saved.isError()) {
        error = saved.errorInfo();
    }
    return !saved.isError();
}

// The floor: the same rows and schema written with bare prepared statements
// in transactions of kSaveBatch rows, without the storager. It does the job
// the archive does, no less and no more: each row's text is made from its
// message inside the timing, a row is stored by its key (an upsert: a
// message is stored again when its state changes), the statement is held
// once, and each row's values are made once, as the store makes them.
class BareBatchArchive {
public:
    bool open(const fs::path& file, storage::SQLiteError& e) {
        fs::create_directories(file.parent_path());
        return db_.open(file.string(), CVXCoreDataStorager::migrations(), e);
    }
    bool writeBatch(const Batch& batch, int start, storage::SQLiteError& e) {
        bool ok = db_.begin(e);
        for (int i = start; ok && i < start + kSaveBatch; ++i) {
            const auto& m = batch[i];
            std::vector<CVXValue> row;
            row.reserve(6);
            row.emplace_back(m->identifier());
            row.emplace_back(m->peer());
            row.emplace_back(m->metadataJSONString());
            row.emplace_back(m->type());
            row.emplace_back(*m->time());
            row.emplace_back(m->status());
            ok = db_.execute(barestrophe::kMessageUpsert, row, e);
        }
        return ok && db_.commit(e);
    }
    // Closing checkpoints the file, as closing the store does.
    void close() { db_.close(); }

private:
    storage::SQLiteDatabase db_;
};

// One archiver storing 100,000 messages across 1,000 conversations; each
// burst of 100 writes is saved once by the save rule. Making the messages
// and freeing them are the caller's, outside the timing.
void BM_ArchiveInSaveRuleBatches(benchmark::State& state) {
    fs::path home = freshHome("archive");
    for (auto _ : state) {
        state.PauseTiming();
        auto store = freshStore(home);
        auto batch = messages("m");
        state.ResumeTiming();
        std::string error;
        for (int start = 0; start < kMessages; start += kSaveBatch) {
            if (!archiveBatch(*store, batch, start, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        store.reset();  // the last save
        state.PauseTiming();
        batch.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    fs::remove_all(home);
}
BENCHMARK(BM_ArchiveInSaveRuleBatches)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSQLiteSameSchema(benchmark::State& state) {
    fs::path home = freshHome("bare");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(home);
        BareBatchArchive bare;
        storage::SQLiteError e;
        if (!bare.open(home / "bare.sqlite", e)) {
            state.SkipWithError(e.message.c_str());
            break;
        }
        auto batch = messages("m");
        state.ResumeTiming();
        for (int start = 0; start < kMessages; start += kSaveBatch) {
            if (!bare.writeBatch(batch, start, e)) {
                state.SkipWithError(e.message.c_str());
                break;
            }
        }
        bare.close();
        state.PauseTiming();
        batch.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    fs::remove_all(home);
}
BENCHMARK(BM_BareSQLiteSameSchema)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ours and the floor in turns, batch by batch, each on a file of its own,
// alternating which goes first: on a shared machine a burst of load meets
// both. Closing (the last save and checkpoint) is timed for both. The
// counters are both rates in rows per second and ours over the floor's, in
// wall time and in this thread's processor time.
void BM_ArchiveBesideBareSQLite(benchmark::State& state) {
    fs::path home = freshHome("pair");
    Spent ours;
    Spent floor;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = freshStore(home);
        BareBatchArchive bare;
        storage::SQLiteError e;
        if (!bare.open(home / "bare" / "bare.sqlite", e)) {
            state.SkipWithError(e.message.c_str());
            break;
        }
        auto oursBatch = messages("m");
        auto floorBatch = messages("m");
        state.ResumeTiming();
        std::string error;
        bool ok = true;
        for (int start = 0, turn = 0; ok && start < kMessages; start += kSaveBatch, ++turn) {
            auto oursTurn = [&] {
                return ours.add([&] { return archiveBatch(*store, oursBatch, start, error); });
            };
            auto floorTurn = [&] {
                return floor.add([&] { return bare.writeBatch(floorBatch, start, e); });
            };
            ok = turn % 2 ? oursTurn() && floorTurn() : floorTurn() && oursTurn();
        }
        if (!ok) {
            state.SkipWithError(error.empty() ? e.message.c_str() : error.c_str());
            break;
        }
        ours.add([&] {
            store.reset();
            return true;
        });
        floor.add([&] {
            bare.close();
            return true;
        });
        state.PauseTiming();
        oursBatch.clear();
        floorBatch.clear();
        state.ResumeTiming();
    }
    const double rows = static_cast<double>(state.iterations()) * kMessages;
    auto rate = [rows](double micros) { return micros > 0 ? rows / micros * 1e6 : 0; };
    state.counters["ours_rows_per_s"] = rate(ours.wallMicros);
    state.counters["floor_rows_per_s"] = rate(floor.wallMicros);
    state.counters["ratio"] = ours.wallMicros > 0 ? floor.wallMicros / ours.wallMicros : 0;
    // Without the waits for the disk, which swing most on a shared machine.
    state.counters["cpu_ratio"] = ours.cpuMicros > 0 ? floor.cpuMicros / ours.cpuMicros : 0;
    fs::remove_all(home);
}
BENCHMARK(BM_ArchiveBesideBareSQLite)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Messages arriving one by one, as from the network, each scheduled to the
// store as the archiver schedules it (an insert unless stored, reported once
// saved), beside the bare archive saving by the same rule on the caller's
// thread: the store's own cost on the messaging path. Both sides make each
// message, paced alike, in turns of kTurn messages on files of their own;
// ours' turn ends when its last write is reported saved. The figure is the
// process's processor time per message (the store's queue and the pool's
// threads included), ours over the floor's.
void BM_ScheduledWritesBesideBareArchive(benchmark::State& state) {
    fs::path home = freshHome("scheduled");
    constexpr int kTurn = 500;
    constexpr int kTurns = 8;
    constexpr auto kGap = std::chrono::microseconds(100);
    const std::string body = "See you at the pool deck at eight, bring a towel";
    auto processMicros = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
    };
    double oursMicros = 0;
    double floorMicros = 0;
    int64_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = freshStore(home);
        barestrophe::BareArchive bare;
        std::string error;
        if (!bare.open((home / "bare.sqlite").string(), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
        struct Reports {
            std::mutex mutex;
            std::condition_variable all;
            int saved = 0;
            int failed = 0;
        };
        auto reports = std::make_shared<Reports>();
        int next = 0;
        int scheduled = 0;
        auto oursTurn = [&] {
            const double before = processMicros();
            auto due = std::chrono::steady_clock::now();
            for (int i = 0; i < kTurn; ++i, ++next) {
                std::this_thread::sleep_until(due += kGap);
                auto m = barestrophe::BareArchive::message(
                    "o" + std::to_string(next), peerOf(next % kConversations), body, false);
                ++scheduled;
                CVXCoreDataStorager* writer = store.get();
                writer->scheduleBlock(
                    [writer, m] {
                        bool added = false;
                        (void)writer->storeObjectIfAbsent(m, m->identifier(), kCVXRecordTypeMessage,
                                                          added);
                    },
                    [reports](const CVXStatusInfo& saved) {
                        std::lock_guard lock(reports->mutex);
                        ++(saved.isError() ? reports->failed : reports->saved);
                        reports->all.notify_one();
                    });
            }
            std::unique_lock lock(reports->mutex);
            reports->all.wait(lock, [&] { return reports->saved + reports->failed == scheduled; });
            oursMicros += processMicros() - before;
            return reports->failed == 0;
        };
        auto floorTurn = [&] {
            const double before = processMicros();
            auto due = std::chrono::steady_clock::now();
            bool ok = true;
            for (int i = 0; ok && i < kTurn; ++i, ++next) {
                std::this_thread::sleep_until(due += kGap);
                ok = bare.saveIfPaused() && bare.store("f" + std::to_string(next),
                                                       peerOf(next % kConversations), body, false);
            }
            ok = ok && bare.save();
            floorMicros += processMicros() - before;
            return ok;
        };
        bool ok = true;
        for (int turn = 0; ok && turn < 2 * kTurns; ++turn) {
            ok = turn % 2 ? oursTurn() : floorTurn();
        }
        if (!ok) {
            state.SkipWithError(error.empty() ? "a write failed" : error.c_str());
            break;
        }
        messages += kTurns * kTurn;
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["ours_cpu_us"] = messages > 0 ? oursMicros / static_cast<double>(messages) : 0;
    state.counters["floor_cpu_us"] = messages > 0 ? floorMicros / static_cast<double>(messages) : 0;
    state.counters["ratio"] = floorMicros > 0 ? oursMicros / floorMicros : 0;
    fs::remove_all(home);
}
BENCHMARK(BM_ScheduledWritesBesideBareArchive)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Four archivers writing one message per call; the save rule batches them.
void BM_ArchiveFromFourThreads(benchmark::State& state) {
    fs::path home = freshHome("threads");
    for (auto _ : state) {
        state.PauseTiming();
        auto store = freshStore(home);
        auto batch = messages("m");
        state.ResumeTiming();
        std::atomic<int> failures{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&, t] {
                for (int i = t; i < kMessages; i += 4) {
                    if (store->storeObject(batch[i], batch[i]->identifier(), kCVXRecordTypeMessage)
                            .isError()) {
                        failures.fetch_add(1);
                    }
                }
            });
        }
        for (auto& w : writers) {
            w.join();
        }
        if (failures > 0) {
            state.SkipWithError("writes failed");
        }
        store.reset();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    fs::remove_all(home);
}
BENCHMARK(BM_ArchiveFromFourThreads)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Single writes on a full disk (every file of the process held to its size):
// each write's save fails, and the last writes of the burst cost what the
// first did, since a failed save leaves nothing to be tried again.
void BM_WritesOnAFullDisk(benchmark::State& state) {
    fs::path home = freshHome("full");
    constexpr int kWrites = 2000;
    constexpr int kSample = 200;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = freshStore(home);
        auto batch = messages("full.");
        fs::path db =
            platform::foundation::FilePaths::documents() / "databases" / "default_db.sqlite";
        std::error_code ec;
        uintmax_t largest =
            std::max(fs::file_size(db, ec), fs::file_size(db.string() + "-wal", ec));
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = largest;
        auto savedSignal = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limited);
        state.ResumeTiming();
        int failed = 0;
        std::vector<double> micros;
        for (int i = 0; i < kWrites; ++i) {
            auto begin = std::chrono::steady_clock::now();
            failed += store->storeObject(batch[i], batch[i]->identifier(), kCVXRecordTypeMessage)
                          .isError();
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                    .count());
        }
        state.PauseTiming();
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedSignal);
        auto mean = [&](int from) {
            double sum = 0;
            for (int i = from; i < from + kSample; ++i) {
                sum += micros[i];
            }
            return sum / kSample;
        };
        state.counters["failed"] = failed;
        state.counters["first_us"] = mean(0);
        state.counters["last_us"] = mean(kWrites - kSample);
        store.reset();
        state.ResumeTiming();
    }
    fs::remove_all(home);
}
BENCHMARK(BM_WritesOnAFullDisk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The median and 99th percentile of the timed calls, in microseconds.
void reportLatencies(benchmark::State& state, std::vector<double>& micros) {
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
}

// A store of 1,000,000 messages (1,000 conversations of 1,000), built once.
class MillionMessages : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        if (store) {
            return;
        }
        home = freshHome("million");
        store = std::make_unique<CVXCoreDataStorager>();
        constexpr int kTotal = 1000000;
        for (int start = 0; start < kTotal; start += 10000) {
            (void)store->executeBlock([&] {
                for (int i = start; i < start + 10000; ++i) {
                    auto m = message("m" + std::to_string(i), peerOf(i % kConversations), i);
                    (void)store->storeObject(m, m->identifier(), kCVXRecordTypeMessage);
                }
            });
        }
    }
    static inline std::unique_ptr<CVXCoreDataStorager> store;
    static inline fs::path home;
};

// Removes the million-message store when the program ends.
struct MillionCleanup {
    ~MillionCleanup() {
        MillionMessages::store.reset();
        if (!MillionMessages::home.empty()) {
            fs::remove_all(MillionMessages::home);
        }
    }
} millionCleanup;

// The newest page of 30 messages of one conversation, decoded into messages;
// false for a wrong page.
bool newestPage(CVXCoreDataStorager& store, const std::string& peer) {
    CVXStatusInfo error;
    auto page =
        store.objectsForType(kCVXRecordTypeMessage, "peer", peer, "timestamp", false, 0, 30, error);
    benchmark::DoNotOptimize(page);
    return page.size() == 30 && page[0].object<CVXChatMessage>();
}

// The floor: the same indexed query on a connection of its own, stepping the
// rows and touching each column's bytes without making records of them.
class BareNewestPage {
public:
    bool open(storage::SQLiteError& e) {
        return db_.open(
            (platform::foundation::FilePaths::documents() / "databases" / "default_db.sqlite")
                .string(),
            CVXCoreDataStorager::migrations(), e);
    }
    // False for a wrong page.
    bool run(const std::string& peer) {
        storage::SQLiteError e;
        size_t rows = 0;
        size_t bytes = 0;
        bool ok = db_.query(
            kSQL, {peer, int64_t{30}, int64_t{0}},
            [&](const storage::SQLiteRowView& row) {
                ++rows;
                bytes += row.text(0).size() + row.text(1).size() + row.text(2).size() +
                         static_cast<size_t>(row.integer(3) + row.integer(4) + row.integer(5));
            },
            e);
        benchmark::DoNotOptimize(bytes);
        return ok && rows == 30;
    }

private:
    static inline const std::string kSQL =
        "SELECT identifier, peer, metadata, type, timestamp, status FROM MessageEntity WHERE "
        "peer = ?1 ORDER BY timestamp DESC, rowid DESC LIMIT ?2 OFFSET ?3";
    storage::SQLiteDatabase db_;
};

BENCHMARK_DEFINE_F(MillionMessages, NewestPageOf30)(benchmark::State& state) {
    std::vector<double> micros;
    int conversation = 0;
    for (auto _ : state) {
        bool ok = false;
        micros.push_back(
            timed([&] { return newestPage(*store, peerOf(conversation++ % kConversations)); }, ok));
        if (!ok) {
            state.SkipWithError("wrong page");
            break;
        }
    }
    reportLatencies(state, micros);
}
BENCHMARK_REGISTER_F(MillionMessages, NewestPageOf30)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_DEFINE_F(MillionMessages, BareQueryNewestPageOf30)(benchmark::State& state) {
    BareNewestPage bare;
    storage::SQLiteError e;
    if (!bare.open(e)) {
        state.SkipWithError(e.message.c_str());
        return;
    }
    std::vector<double> micros;
    int conversation = 0;
    for (auto _ : state) {
        bool ok = false;
        micros.push_back(
            timed([&] { return bare.run(peerOf(conversation++ % kConversations)); }, ok));
        if (!ok) {
            state.SkipWithError("wrong page");
            break;
        }
    }
    reportLatencies(state, micros);
}
BENCHMARK_REGISTER_F(MillionMessages, BareQueryNewestPageOf30)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

// Ours and the floor in turns, each page of the same conversation, the one
// first and then the other: on a shared machine both meet the same load.
// The counters are ours, the floor's and their ratio (medians).
BENCHMARK_DEFINE_F(MillionMessages, NewestPageOf30BesideBareQuery)(benchmark::State& state) {
    BareNewestPage bare;
    storage::SQLiteError e;
    if (!bare.open(e)) {
        state.SkipWithError(e.message.c_str());
        return;
    }
    std::vector<double> ours;
    std::vector<double> floor;
    int conversation = 0;
    for (auto _ : state) {
        const std::string peer = peerOf(conversation % kConversations);
        bool oursOk = false;
        bool floorOk = false;
        if (conversation++ % 2) {
            ours.push_back(timed([&] { return newestPage(*store, peer); }, oursOk));
            floor.push_back(timed([&] { return bare.run(peer); }, floorOk));
        } else {
            floor.push_back(timed([&] { return bare.run(peer); }, floorOk));
            ours.push_back(timed([&] { return newestPage(*store, peer); }, oursOk));
        }
        if (!oursOk || !floorOk) {
            state.SkipWithError("wrong page");
            break;
        }
    }
    reportLatencies(state, floor);
    const double floorMedian = state.counters["median_us"];
    state.counters["floor_median_us"] = floorMedian;
    state.counters.erase("p99_us");
    reportLatencies(state, ours);
    state.counters["ratio"] = floorMedian > 0 ? state.counters["median_us"] / floorMedian : 0;
}
BENCHMARK_REGISTER_F(MillionMessages, NewestPageOf30BesideBareQuery)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

// The same query issued from the store's own queue: the work without the hop
// from the caller's thread to the queue and back.
BENCHMARK_DEFINE_F(MillionMessages, NewestPageOf30OnStoreQueue)(benchmark::State& state) {
    (void)store->executeBlock([&] {
        int conversation = 0;
        for (auto _ : state) {
            CVXStatusInfo error;
            auto page = store->objectsForType(kCVXRecordTypeMessage, "peer",
                                              peerOf(conversation++ % kConversations), "timestamp",
                                              false, 0, 30, error);
            benchmark::DoNotOptimize(page);
        }
    });
}
BENCHMARK_REGISTER_F(MillionMessages, NewestPageOf30OnStoreQueue)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
