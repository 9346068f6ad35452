// The Messages tab's list over 1,000 stored conversations of mixed kinds
// and settings: a reload (the screen's order, the table's reload, the first
// frame at scale 2) beside the conversation module's own ordering of the
// same 1,000 (its floor); 1,000 change events coalesced into one reload; and
// one frame of a scrolled list with only the visible rows alive.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXModuleServices.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/FakeNotifySettings.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "ui/chat/CVXConversationListViewController.h"

namespace {

using namespace messagingtest;
using namespace platform::uikit;
constexpr int kCount = 1000;

// 1,000 stored conversations of one account, its list module and the
// screen over it in a window of its own.
struct Bench {
    sippeers::TempDir home{"corvex-conversation-list-bench"};
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure;
    std::shared_ptr<CVXCoreDataStorager> store = std::make_shared<CVXCoreDataStorager>();
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<CVXConversationManager> conversations;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<CVXConversationListViewController> list;
    bool ok = false;

    Bench() {
        platform::foundation::FilePaths::setHome(home.path());
        infrastructure = std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"}}));
        infrastructure->store = store;
        infrastructure->messages = std::make_shared<FakeMessageChannel>();
        provider->add<FakeAuthorization>("CVXAuthorizationManager", infrastructure)
            ->setPeer("bench@ship.local");
        // Every tenth conversation pinned, two in three announced.
        provider->add<FakeNotifySettings>("CVXSettingManager", infrastructure)
            ->setRecords([](const CVXInteractionTarget* target) {
                auto r = CVXExpandoObject::expando();
                size_t h = target ? std::hash<std::string>{}(target->description()) : 1;
                // The account's own record lets both through.
                r->setProperty("enableFixMessageAtTop", !target || h % 10 == 0);
                r->setProperty("enableMessageNotify", !target || h % 3 != 0);
                return r;
            });
        conversations =
            provider->add<CVXConversationManager>("CVXConversationManager", infrastructure);
        conversations->setupWithContainer(*Account::container());
        if (store->setStoragerIdentifier("bench").isError()) {
            return;
        }
        platform::dispatch::runMainQueueUntil(
            [&] { return store->storagerIdentifier() == "bench"; });
        const CVXFourCC kinds[] = {CVXMakeFourCC("user"), CVXMakeFourCC("grop"),
                                   CVXMakeFourCC("pubc")};
        for (int i = 0; i < kCount; ++i) {
            auto info = CVXConversationInfo::infoWithTarget(
                CVXInteractionTarget(kinds[i % 3], "p" + std::to_string(i) + "@ship.local"));
            info->setUnreadCount(i % 7);
            info->setLastMessage("message " + std::to_string(i));
            if (i % 11 != 0) {  // some without a time
                info->setLastMessageTime(at(8, 0, (i * 37) % 3600));
            }
            if (store->storeObject(info, info->target()->description(), kCVXRecordTypeConversation)
                    .isError()) {
                return;
            }
        }
        conversations->synchronizeConversations();
        list = std::make_shared<CVXConversationListViewController>();
        list->setManagerProvider(provider);
        window->setRootViewController(NavigationController::withRoot(list));
        window->makeKeyAndVisible();
        ViewController::finishTransitions();
        list->reloadNow();
        ok = list->conversations().size() == size_t(kCount);
    }
    ~Bench() {
        window->setRootViewController(nullptr);
        conversations->teardownWithContainer(*Account::container());
    }
    // The shared bench, or null (the benchmark skipped) when it could not be set up.
    static Bench* ready(benchmark::State& state) {
        static Bench b;
        if (!b.ok) {
            state.SkipWithError("no conversations");
            return nullptr;
        }
        return &b;
    }
};

void BM_ModuleOrderOf1000(benchmark::State& state) {
    Bench* ready = Bench::ready(state);
    if (!ready) {
        return;
    }
    Bench& bench = *ready;
    auto all = bench.conversations->conversations();
    auto pinned = [](const CVXConversation& c) {
        return c.notifySetting()->shouldFixMessageAtTop();
    };
    for (auto _ : state) {
        auto ordered = CVXConversationsInDisplayOrder(all, pinned);
        benchmark::DoNotOptimize(ordered.data());
    }
}
BENCHMARK(BM_ModuleOrderOf1000)->Unit(benchmark::kMillisecond);

// The reload and the first frame after it.
void BM_ReloadAndFirstFrameOf1000(benchmark::State& state) {
    Bench* ready = Bench::ready(state);
    if (!ready) {
        return;
    }
    Bench& bench = *ready;
    for (auto _ : state) {
        bench.list->reloadNow();
        bench.window->layoutIfNeeded();
        auto frame = platform::host::HeadlessHost::render(*bench.window, 2.0);
        benchmark::DoNotOptimize(frame.get());
    }
    state.counters["rows"] = double(bench.list->conversations().size());
    // Alive: the rows shown and those kept for reuse.
    auto& table = bench.list->tableView();
    state.counters["cells"] = double(table.visibleCells().size());
    state.counters["cells_alive"] = double(table.visibleCells().size() + table.reusableCellCount());
}
BENCHMARK(BM_ReloadAndFirstFrameOf1000)->Unit(benchmark::kMillisecond);

// The reload alone: the screen's order and the table's reload.
void BM_ReloadOf1000(benchmark::State& state) {
    Bench* ready = Bench::ready(state);
    if (!ready) {
        return;
    }
    Bench& bench = *ready;
    for (auto _ : state) {
        bench.list->reloadNow();
    }
}
BENCHMARK(BM_ReloadOf1000)->Unit(benchmark::kMillisecond);

// A frame of the list scrolled to a new place each time.
void BM_ScrolledFrame(benchmark::State& state) {
    Bench* ready = Bench::ready(state);
    if (!ready) {
        return;
    }
    Bench& bench = *ready;
    auto& table = bench.list->tableView();
    double step = 37, y = 0, end = table.contentSize().height - table.bounds().size.height;
    size_t most = 0;
    for (auto _ : state) {
        y = y + step > end ? 0 : y + step;
        table.setContentOffset({0, y});
        bench.window->layoutIfNeeded();
        auto frame = platform::host::HeadlessHost::render(*bench.window, 2.0);
        benchmark::DoNotOptimize(frame.get());
        most = std::max(most, table.visibleCells().size());
    }
    state.counters["most_cells_alive"] = double(most);
}
BENCHMARK(BM_ScrolledFrame)->Unit(benchmark::kMillisecond);

// 1,000 change events as fast as the bus takes them: how many reloads follow.
void BM_ThousandChangesCoalesced(benchmark::State& state) {
    Bench* ready = Bench::ready(state);
    if (!ready) {
        return;
    }
    Bench& bench = *ready;
    auto bus = CVXEventBus::sharedInstance();
    uint64_t reloads = 0;
    for (auto _ : state) {
        uint64_t before = bench.list->reloadCount(), asked = bench.list->reloadRequestCount();
        for (int i = 0; i < kCount; ++i) {
            bus->publishEvent(CVXEvent::ConversationChanged, CVXValue::map({{"type", "updated"}}));
        }
        platform::dispatch::runMainQueueUntil(
            [&] { return bench.list->reloadRequestCount() == asked + kCount; });
        platform::dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(500));
        reloads = bench.list->reloadCount() - before;
    }
    state.counters["reloads_per_1000_changes"] = double(reloads);
}
BENCHMARK(BM_ThousandChangesCoalesced)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
