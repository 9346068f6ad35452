// The chat screen over 10,000 stored texts with one passenger: opening it
// (the first page read, the table filled, the first frame at scale 2), each
// pull of 30 older rows on the main queue with the row in view kept, a frame
// of the scrolled history with only the visible rows alive, and a keystroke
// into a 2,000-character draft (the bar's growth and scroll included). The
// history module's own first page of a large store is its floor
// (messaging_bench, BM_HistoryFirstPageOf100k). The passenger has a picture,
// shown beside each of his rows. The opening and the scrolled frame run in
// turns with the same rows drawn by bare Cairo and Pango (their floor).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/floors/BareRows.h"
#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "messaging/conversations/CVXConversation.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/TextMeasure.h"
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

// A picture of 200 by 200 pixels with some detail, as a passenger's photo.
CVXImageRef passengerPicture() {
    constexpr int kSide = 200;
    platform::image::Image::Bytes rgba(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            p[0] = static_cast<uint8_t>(x * 3);
            p[1] = static_cast<uint8_t>(y * 2);
            p[2] = static_cast<uint8_t>(x ^ y);
            p[3] = 0xFF;
        }
    }
    return platform::image::Image::fromRGBA(kSide, kSide, rgba);
}

// The passengers' names and pictures, as the users module gives them.
struct Passengers : CVXDescriptorProvider {
    CVXImageRef picture = passengerPicture();
    std::optional<std::string> nameForIdentifier(const std::string& id) override { return id; }
    CVXImageRef avatarForIdentifier(const std::string&) override { return picture; }
    CVXImageRef defaultAvatar() override { return picture; }
};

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
        (void)CVXDescriptorFacade::facade()->registerProvider(std::make_shared<Passengers>(),
                                                              kCVXTargetTypeUser);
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

// The floor: the chat's rows drawn with bare Cairo and Pango. A text row is
// its bubble, its text wrapped as the screen wraps it and the passenger's
// picture (scaled once to the size shown); a time row is its stamp on a
// grey pill; over them the bar's title, under them the input bar.
class BareChat {
public:
    BareChat()
        : picture_(barerows::picture(200, 1)), avatar_(barerows::scaledPicture(picture_, 80)) {}
    ~BareChat() {
        cairo_surface_destroy(avatar_);
        cairo_surface_destroy(picture_);
    }

    // The rows' heights, measured as the screen measures them.
    void measure(const CVXHistoryRows& messages) {
        rows_.clear();
        double y = 0;
        for (const auto& m : messages) {
            Row row{y, 35, {}, 0, 0};
            const auto* chat = dynamic_cast<const CVXChatMessage*>(m.get());
            const auto* text =
                chat ? dynamic_cast<const CVXTextContent*>(chat->content().get()) : nullptr;
            if (text) {
                row.body = text->body();
                PangoLayout* l = text_.layout(row.body, 15, false, 320 - 118);
                int w = 0, h = 0;
                pango_layout_get_size(l, &w, &h);
                g_object_unref(l);
                row.textWidth = w / double(PANGO_SCALE);
                row.textHeight = h / double(PANGO_SCALE);
                row.height = row.textHeight + 39;
            }
            y += row.height;
            rows_.push_back(std::move(row));
        }
    }
    double contentHeight() const {
        return rows_.empty() ? 0 : rows_.back().y + rows_.back().height;
    }

    // The rows in view at `offset` of a table `top` points down and
    // `height` points tall.
    void draw(double offset, double top, double height) {
        cairo_t* cr = frame_.begin();
        cairo_save(cr);
        cairo_rectangle(cr, 0, top, 320, height);
        cairo_clip(cr);
        cairo_translate(cr, 0, top - offset);
        auto first = std::upper_bound(rows_.begin(), rows_.end(), offset,
                                      [](double y, const Row& r) { return y < r.y + r.height; });
        for (auto it = first; it != rows_.end() && it->y < offset + height; ++it) {
            if (it->body.empty()) {
                barerows::fillRounded(cr, 130, it->y + 7.5, 60, 20, 5, 0.8, 0.8, 0.8);
                text_.line(cr, "10:00", 12, false, 130, it->y + 9, 60, true, 1);
                continue;
            }
            barerows::fillRounded(cr, 50, it->y + 12.5, it->textWidth + 38, it->textHeight + 14, 12,
                                  0.2, 0.6, 0.3);
            barerows::Text::show(cr, text_.layout(it->body, 15, false, 320 - 118), 73, it->y + 19.5,
                                 1, 1, 1);
            barerows::drawPicture(cr, avatar_, 10, it->y + it->height - 52.5, 40, 0, 2);
        }
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_rectangle(cr, 0, 20, 320, 44);
        cairo_fill(cr);
        text_.line(cr, kPeer, 17, true, 0, 31, 320, true, 1);
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
        cairo_rectangle(cr, 0, top + height, 320, 568 - top - height);
        cairo_fill(cr);
        barerows::fillRounded(cr, 44, top + height + 7, 200, 36, 5, 1, 1, 1);
        frame_.end(cr, text_);
    }

private:
    struct Row {
        double y, height;
        std::string body;
        double textWidth, textHeight;
    };
    barerows::Text text_;
    barerows::Frame frame_;
    cairo_surface_t* picture_;
    cairo_surface_t* avatar_;
    std::vector<Row> rows_;
};

// Without the text heights an earlier opening measured: ours opens the chat
// and draws its first frame; the floor measures the same rows' texts and
// draws the newest of them.
void BM_ChatOpenAndFirstFrameOf10000(benchmark::State& state) {
    Bench* bench = Bench::ready(state);
    if (!bench) {
        return;
    }
    auto frame = platform::graphics::Bitmap::create(bench->window->frame().size, 2.0);
    BareChat floor;
    barerows::InTurns turns;
    for (auto _ : state) {
        CVXCache::defaultCache().removeAllObjects();
        platform::graphics::clearTextMeasureCache();
        turns.ours([&] {
            bench->open();
            platform::host::HeadlessHost::renderInto(*bench->window, *frame);
        });
        state.SetIterationTime(turns.lastOurs());
        const auto rows = bench->chat->messageHistories();
        auto& table = bench->chat->historyTableView();
        const double top = table.frame().origin.y, height = table.bounds().size.height;
        turns.floor([&] {
            floor.measure(rows);
            floor.draw(std::max(0.0, floor.contentHeight() - height), top, height);
        });
    }
    state.counters["rows"] = double(bench->chat->messageHistories().size());
    turns.report(state);
}
BENCHMARK(BM_ChatOpenAndFirstFrameOf10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each iteration pulls once past the top: 30 older messages (and their time
// rows) go in above, the offset following them. The iterations pull the
// whole history, so that a pull near the oldest rows (over 13,000 loaded)
// can be read beside one near the newest: the medians of the first and the
// last 30 pulls.
void BM_ChatPullOf30Older(benchmark::State& state) {
    Bench* bench = Bench::ready(state);
    if (!bench) {
        return;
    }
    bench->open();
    auto& table = bench->chat->historyTableView();
    const double top = CVXConversationDetailViewController::kTopInset;
    std::vector<double> ms;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        table.setContentOffset({0, -top});
        table.setContentOffset({0, -top - 2});
        bench->window->layoutIfNeeded();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const size_t n = std::min<size_t>(30, ms.size());
    if (n > 0) {
        state.counters["first_pulls_ms"] = median({ms.begin(), ms.begin() + std::ptrdiff_t(n)});
        state.counters["last_pulls_ms"] = median({ms.end() - std::ptrdiff_t(n), ms.end()});
    }
    state.counters["rows"] = double(bench->chat->messageHistories().size());
}
BENCHMARK(BM_ChatPullOf30Older)->Unit(benchmark::kMillisecond)->Iterations(340);

// The same history whatever ran before: a new screen, ten pages pulled (330
// messages and their time rows), scrolled through once so that both sides
// have measured every row, then scrolled 37 points a frame from the top to
// the bottom and round again.
void BM_ChatScrolledFrame(benchmark::State& state) {
    Bench* bench = Bench::ready(state);
    if (!bench) {
        return;
    }
    CVXCache::defaultCache().removeAllObjects();
    platform::graphics::clearTextMeasureCache();
    bench->open();
    auto& table = bench->chat->historyTableView();
    const double inset = CVXConversationDetailViewController::kTopInset;
    for (int pull = 0; pull < 10; ++pull) {
        table.setContentOffset({0, -inset});
        table.setContentOffset({0, -inset - 2});
        bench->window->layoutIfNeeded();
    }
    const double end = table.contentSize().height - table.bounds().size.height;
    auto frame = platform::graphics::Bitmap::create(bench->window->frame().size, 2.0);
    for (double y = 0; y < end; y += table.bounds().size.height) {
        table.setContentOffset({0, y});
        platform::host::HeadlessHost::renderInto(*bench->window, *frame);
    }
    BareChat floor;
    floor.measure(bench->chat->messageHistories());
    const double top = table.frame().origin.y, height = table.bounds().size.height;
    barerows::InTurns turns;
    double y = 0;
    size_t most = 0;
    for (auto _ : state) {
        y = y + 37 > end ? 0 : y + 37;
        turns.ours([&] {
            table.setContentOffset({0, y});
            platform::host::HeadlessHost::renderInto(*bench->window, *frame);
        });
        state.SetIterationTime(turns.lastOurs());
        turns.floor([&] { floor.draw(y, top, height); });
        // Alive: the cells shown and those kept for reuse.
        most = std::max(most, table.visibleCells().size() + table.reusableCellCount());
    }
    state.counters["rows"] = double(bench->chat->messageHistories().size());
    state.counters["most_cells_alive"] = double(most);
    turns.report(state);
}
BENCHMARK(BM_ChatScrolledFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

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
