// Conversation list figures over a real record store: a login's loading of
// 1,000 stored conversations and their ordering (pinned first, then the
// newest), and 1,000 received messages for 100 conversations going through
// the archiver into the unread counts and last messages.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>

#include "core/CVXEvents.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "platform/foundation/FilePaths.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"

namespace {

using namespace messagingtest;
using Clock = std::chrono::steady_clock;

// One account's conversation list and archiver on a store of its own, with
// a bus of its own.
struct Bench {
    // Members are destroyed in reverse order, so the directory outlives the store and managers
    // declared below it.
    sippeers::TempDir home{"corvex-conversations-bench"};
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    std::shared_ptr<FakeMessageChannel> channel = std::make_shared<FakeMessageChannel>();
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<CVXCoreDataStorager> store = std::make_shared<CVXCoreDataStorager>();
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<FakeAuthorization> authorization;
    std::shared_ptr<CVXConversationManager> conversations;
    std::shared_ptr<CVXMessageArchiver> archiver;
    // Counts the accounts made so far. The current one is named "bench" plus this number, and the
    // benchmarks rebuild that name for peers and message ids.
    int accounts = 0;

    Bench() {
        // The store already exists here through its member initializer, but the home is set before
        // the managers are made and before the store gets its first identifier.
        platform::foundation::FilePaths::setHome(home.path());
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"}}));
        infrastructure->store = store;
        infrastructure->messages = channel;
        authorization = provider->add<FakeAuthorization>("CVXAuthorizationManager", infrastructure);
        provider->add<CVXConfigurationManager>("CVXConfigurationManager", infrastructure);
        conversations =
            provider->add<CVXConversationManager>("CVXConversationManager", infrastructure);
        // List and archiver get the same private bus, each before its setup, so both are already
        // on it when they are set up.
        conversations->setEventBus(bus);
        conversations->setupWithContainer(*Account::container());
        archiver = provider->add<CVXMessageArchiver>("CVXMessageArchiver", infrastructure);
        archiver->setEventBus(bus);
        archiver->setupWithContainer(*Account::container());
    }
    ~Bench() {
        // Teardown runs in the reverse order of setup: the archiver first, then the list.
        archiver->teardownWithContainer(*Account::container());
        conversations->teardownWithContainer(*Account::container());
    }
    // A new account with an empty store of its own, logged in.
    bool newAccount() {
        // The counter is raised first, so names start at "bench1" and none repeats within the
        // process.
        std::string name = "bench" + std::to_string(++accounts);
        if (store->setStoragerIdentifier(name).isError()) {
            return false;
        }
        // The new identifier may not show at once, so it is polled every millisecond for up to
        // five seconds. A timeout is not reported here; the comparison at the end turns it into
        // false.
        auto until = Clock::now() + std::chrono::seconds(5);
        while (store->storagerIdentifier() != name && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The peer changes only after the wait for the store, and before the list is synchronized,
        // so the load happens under the new account.
        authorization->setPeer(name + "@ship.local");
        conversations->synchronizeConversations();
        return store->storagerIdentifier() == name;
    }
    // Built on first use and kept until exit. Both benchmarks share it, and the library may call a
    // benchmark function several times, so each run starts with newAccount() rather than relying
    // on what an earlier one left.
    static Bench& shared() {
        static Bench b;
        return b;
    }
};

// The digits after the "p" are the peer's index; the archiver benchmark reads them back to know
// which text to expect.
std::string peerOf(int i) {
    return "p" + std::to_string(i) + "@ship.local";
}

// Stores the conversations untimed, times loading plus ordering, and checks the last result after
// the loop so that the check costs nothing in the figure.
void BM_LoadAndOrder1000Conversations(benchmark::State& state) {
    Bench& bench = Bench::shared();
    if (!bench.newAccount()) {
        state.SkipWithError("no store");
        return;
    }
    constexpr int kCount = 1000;
    std::unordered_set<std::string> pinned;
    for (int i = 0; i < kCount; ++i) {
        auto info = CVXConversationInfo::infoWithTarget(
            CVXInteractionTarget(kCVXTargetTypeUser, peerOf(i)));
        info->setUnreadCount(i % 7);
        info->setLastMessage("message " + std::to_string(i));
        // 37 shares no factor with 3600, so all 1,000 values differ, and they wrap (97 gives 3589,
        // 98 gives 26). Storage order is therefore not time order, and the sort has real work to
        // do.
        info->setLastMessageTime(at(8, 0, (i * 37) % 3600));
        // Pins 20 of the 1,000, keyed by the same target description that isPinned looks up.
        if (i % 50 == 0) {
            pinned.insert(info->target()->description());
        }
        if (bench.store
                ->storeObject(info, info->target()->description(), kCVXRecordTypeConversation)
                .isError()) {
            state.SkipWithError("not stored");
            return;
        }
    }
    auto isPinned = [&](const CVXConversation& c) {
        return pinned.count(c.target().description()) > 0;
    };
    std::string me = "bench" + std::to_string(bench.accounts);
    // Odd rounds use this account's peer and even rounds another. The store's identifier stays the
    // same, and the check below expects all 1,000 whichever round came last.
    int round = 0;
    CVXConversationManager::Conversations ordered;
    for (auto _ : state) {
        // Another account in between, so every load makes its objects anew.
        bench.authorization->setPeer(++round % 2 ? me + "@ship.local" : "someone@ship.local");
        bench.conversations->synchronizeConversations();
        ordered = CVXConversationsInDisplayOrder(bench.conversations->conversations(), isPinned);
        benchmark::DoNotOptimize(ordered.data());
    }
    // Compares neighbours: where only one is pinned it must be the earlier, otherwise the earlier
    // must be at least as new. Equal times pass, and the loop stops at the first wrong pair.
    bool right = ordered.size() == kCount;
    for (size_t i = 1; right && i < ordered.size(); ++i) {
        bool a = isPinned(*ordered[i - 1]), b = isPinned(*ordered[i]);
        right = a != b ? a
                       : ordered[i - 1]->info()->lastMessageTime() >=
                             ordered[i]->info()->lastMessageTime();
    }
    if (!right) {
        state.SkipWithError("wrong order");
    }
    state.counters["conversations"] = static_cast<double>(ordered.size());
}
BENCHMARK(BM_LoadAndOrder1000Conversations)->Unit(benchmark::kMillisecond);

// Each iteration uses a fresh account, so unread counts start from nothing. Only the span from the
// first delivery until the unread total reaches 1,000 is timed by hand; login, building the
// messages and checking stay outside it.
void BM_ArchivedMessagesIntoConversations(benchmark::State& state) {
    Bench& bench = Bench::shared();
    constexpr int kMessages = 1000;
    constexpr int kPeers = 100;
    for (auto _ : state) {
        if (!bench.newAccount()) {
            state.SkipWithError("no store");
            return;
        }
        std::vector<std::shared_ptr<CVXChatMessage>> messages;
        for (int i = 0; i < kMessages; ++i) {
            // The account number in the id keeps ids distinct between iterations, as in "m3.17".
            // Messages go round the peers, so p5 gets 5, 105 and so on up to 905, which is its
            // last.
            messages.push_back(
                textMessage("m" + std::to_string(bench.accounts) + "." + std::to_string(i),
                            peerOf(i % kPeers), at(9, 0, i), "text " + std::to_string(i)));
        }
        auto started = Clock::now();
        for (const auto& m : messages) {
            bench.channel->deliver(m);
        }
        // The deadline runs from the first delivery. On timeout the loop just ends and leaves the
        // shortfall to the check below. The pause between polls can add a little to the measured
        // time.
        auto until = started + std::chrono::seconds(30);
        while (bench.conversations->allUnreadCount() < kMessages && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(elapsed);
        // Every count and last message right: each peer got 10, the last
        // one numbered 900 + its index.
        auto listed = bench.conversations->conversations();
        bool right = listed.size() == kPeers;
        for (const auto& c : listed) {
            int index = std::stoi(c->target().identifier()->substr(1));
            right = right && c->info()->unreadCount() == kMessages / kPeers &&
                    c->info()->lastMessage() == "text " + std::to_string(900 + index);
        }
        if (!right) {
            state.SkipWithError("wrong counts or last messages");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
// The iteration count is fixed because each one also pays for an untimed account and its messages,
// which the library would not see when choosing a count from manual time.
BENCHMARK(BM_ArchivedMessagesIntoConversations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
