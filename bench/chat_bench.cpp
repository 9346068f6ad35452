// The chat screen over 10,000 stored texts with one passenger: opening it
// (the first page read, the table filled, the first frame at scale 2), each
// pull of 30 older rows on the main queue with the row in view kept, a frame
// of the scrolled history with only the visible rows alive, and a keystroke
// into a 2,000-character draft (the bar's growth and scroll included). The
// history module's own first page of a large store is its floor
// (messaging_bench, BM_HistoryFirstPageOf100k).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "messaging/conversations/CVXConversation.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "ui/chat/CVXConversationDetailViewController.h"
#include "ui/shell/CVXPlaceholderViewController.h"

namespace {

using namespace messagingtest;
using namespace platform::uikit;
constexpr int kCount = 10000;
const std::string kPeer = "bob@ship.local";

struct Bench {
    sippeers::TempDir home{"corvex-chat-bench"};
    std::shared_ptr<FakeMessageChannel> channel = std::make_shared<FakeMessageChannel>();
    std::unique_ptr<Account> account;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<CVXConversationDetailViewController> chat;
    bool ok = false;

    Bench() {
        platform::foundation::FilePaths::setHome(home.path());
        account = std::make_unique<Account>(channel);
        platform::dispatch::runMainQueueUntil(
            [&] { return account->store->storagerIdentifier() == "account"; });
        // Texts of mixed length, a minute apart: a time row before each
        // third one.
        for (int i = 0; i < kCount; ++i) {
            std::string body = "message " + std::to_string(i);
            body += std::string(size_t(i % 5) * 30, 'x');
            auto m = textMessage("m" + std::to_string(i), kPeer,
                                 at(0, 0) + std::chrono::minutes(i * (i % 3 == 0 ? 3 : 1)), body);
            if (account->store->storeObject(m, m->identifier(), kCVXRecordTypeMessage).isError()) {
                return;
            }
        }
        nav =
            NavigationController::withRoot(std::make_shared<CVXPlaceholderViewController>("消息"));
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ViewController::finishTransitions();
        open();
        ok = chat && chat->messageHistories().size() >= 30;
    }
    ~Bench() { window->setRootViewController(nullptr); }

    // A new chat screen pushed and drawn once.
    void open() {
        if (chat) {
            nav->popToRootViewControllerAnimated(false);
            ViewController::finishTransitions();
        }
        chat = std::make_shared<CVXConversationDetailViewController>();
        chat->setManagerProvider(account->provider);
        chat->setConversation(std::make_shared<CVXConversation>(
            CVXConversationInfo::infoWithTarget(CVXInteractionTarget(CVXMakeFourCC("user"), kPeer)),
            account->infrastructure, account->provider, std::weak_ptr<CVXConversationOwner>()));
        nav->pushViewController(chat, false);
        ViewController::finishTransitions();
        window->layoutIfNeeded();
    }
    static Bench* ready(benchmark::State& state) {
        static Bench b;
        if (!b.ok) {
            state.SkipWithError("no chat");
            return nullptr;
        }
        return &b;
    }
};

void BM_ChatOpenAndFirstFrameOf10000(benchmark::State& state) {
    Bench* bench = Bench::ready(state);
    if (!bench) {
        return;
    }
    for (auto _ : state) {
        bench->open();
        auto frame = platform::host::HeadlessHost::render(*bench->window, 2.0);
        benchmark::DoNotOptimize(frame.get());
    }
    state.counters["rows"] = double(bench->chat->messageHistories().size());
}
BENCHMARK(BM_ChatOpenAndFirstFrameOf10000)->Unit(benchmark::kMillisecond);

// Each iteration pulls once past the top: 30 older messages (and their time
// rows) go in above, the offset following them.
void BM_ChatPullOf30Older(benchmark::State& state) {
    Bench* bench = Bench::ready(state);
    if (!bench) {
        return;
    }
    bench->open();
    auto& table = bench->chat->historyTableView();
    const double top = CVXConversationDetailViewController::kTopInset;
    for (auto _ : state) {
        table.setContentOffset({0, -top});
        table.setContentOffset({0, -top - 2});
        bench->window->layoutIfNeeded();
    }
    state.counters["rows"] = double(bench->chat->messageHistories().size());
}
BENCHMARK(BM_ChatPullOf30Older)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ChatScrolledFrame(benchmark::State& state) {
    Bench* bench = Bench::ready(state);
    if (!bench) {
        return;
    }
    auto& table = bench->chat->historyTableView();
    double y = 0, end = table.contentSize().height - table.bounds().size.height;
    size_t most = 0;
    for (auto _ : state) {
        y = y + 37 > end ? 0 : y + 37;
        table.setContentOffset({0, y});
        bench->window->layoutIfNeeded();
        auto frame = platform::host::HeadlessHost::render(*bench->window, 2.0);
        benchmark::DoNotOptimize(frame.get());
        most = std::max(most, table.visibleCells().size());
    }
    state.counters["most_cells_alive"] = double(most);
}
BENCHMARK(BM_ChatScrolledFrame)->Unit(benchmark::kMillisecond);

// A key typed at the end of a 2,000-character draft, then taken back.
void BM_KeystrokeInto2000CharDraft(benchmark::State& state) {
    Bench* bench = Bench::ready(state);
    if (!bench) {
        return;
    }
    auto& text = bench->chat->messageInputView().inputTextView();
    text.becomeFirstResponder();
    text.setText(std::string(2000, 'w'));
    for (auto _ : state) {
        text.insertText("a");
        text.deleteBackward();
    }
    state.counters["keys_per_iteration"] = 2;
    text.resignFirstResponder();
}
BENCHMARK(BM_KeystrokeInto2000CharDraft)->Unit(benchmark::kMicrosecond);

}  // namespace
