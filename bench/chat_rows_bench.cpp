// The chat's text rows: heights of 10,000 texts (CJK, Latin, emoji, up to 20
// emotion tokens, up to 2,000 characters) measured first and then from the
// cache; a screen of those rows scrolled and drawn at scale 2 with only the
// visible cells alive (as table_bench); and a 200-character emotion label
// laid out and drawn beside the same text in a plain label (its floor); and
// the texts a peer can send to make one row costly (thousands of emotion
// tokens, a letter under 300,000 accents, a megabyte of line breaks or of one
// letter), each measured and drawn as a chat row: each must stay within a
// frame (16 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/CVXCache.h"
#include "platform/graphics/Bitmap.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Window.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatMessageTextCell.h"
#include "ui/widgets/CVXEmotionProvider.h"

namespace {

constexpr int kTexts = 10000;

// Deterministic texts of every kind the chat carries.
std::vector<std::string> chatTexts() {
    const std::vector<std::string> pieces = {
        "今天", "甲板",   "晚餐",  "几点",    "见面", "好的",     "谢谢",  "海上",  "日落很美",
        "，",   "。",     "ship ", "dinner ", "at ",  "seven ",   "deck ", "five ", "see ",
        "you ", "soon! ", "😀",     "🌊",       "🚢",    "👍🏽", "❤️"};
    const auto& table = CVXEmotionProvider::sharedProvider()->normalEmotions();
    std::mt19937 random(7);
    std::vector<std::string> out;
    out.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
        // Most chat texts are short; one in fifty is long.
        size_t length = i % 50 == 0 ? 400 + random() % 1600 : 2 + random() % 60;
        int tokens = static_cast<int>(random() % 21);
        std::string text;
        size_t characters = 0;
        while (characters < length) {
            if (tokens > 0 && random() % 4 == 0) {
                text += table.at(static_cast<int>(random() % table.size()));
                --tokens;
                characters += 4;
            } else {
                const std::string& piece = pieces[random() % pieces.size()];
                text += piece;
                characters += piece.size() / 2 + 1;
            }
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::shared_ptr<CVXMessage>> chatMessages(const std::string& prefix) {
    static const std::vector<std::string> texts = chatTexts();
    std::vector<std::shared_ptr<CVXMessage>> out;
    out.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        auto message = std::make_shared<CVXChatMessage>();
        message->setIdentifier(prefix + std::to_string(i));
        auto content = std::make_shared<CVXTextContent>();
        content->setBody(texts[i]);
        message->setContent(content);
        if (i % 2) {
            message->setProperty("isOutgoing", true);
        }
        out.push_back(message);
    }
    return out;
}

void BM_TextHeightsFirst(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CVXCache::defaultCache().removeAllObjects();
        auto messages = chatMessages("first-" + std::to_string(round++) + "-");
        state.ResumeTiming();
        double total = 0;
        for (const auto& message : messages) {
            total += CVXChatMessageTextCell::heightWithMessage(*message);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_TextHeightsFirst)->Unit(benchmark::kMillisecond);

void BM_TextHeightsCached(benchmark::State& state) {
    CVXCache::defaultCache().removeAllObjects();
    auto messages = chatMessages("cached-");
    for (const auto& message : messages) {
        CVXChatMessageTextCell::heightWithMessage(*message);
    }
    for (auto _ : state) {
        double total = 0;
        for (const auto& message : messages) {
            total += CVXChatMessageTextCell::heightWithMessage(*message);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_TextHeightsCached)->Unit(benchmark::kMillisecond);

void BM_ChatScreenScrolledAndDrawn(benchmark::State& state) {
    CVXCache::defaultCache().removeAllObjects();
    auto window = UIWindow::create({0, 0, 320, 568});
    auto table = UITableView::create({0, 0, 320, 568});
    auto feed = std::make_shared<chatrows::ChatFeed>();
    feed->messages = chatMessages("screen-");
    feed->manager = CVXMessageCellManager::managerForTableView(table);
    table->setDataSource(feed);
    table->setDelegate(feed);
    window->addSubview(table);
    window->layoutIfNeeded();
    const double screen = 568;
    size_t maxVisible = 0, maxAlive = 0;
    int step = 0;
    for (auto _ : state) {
        table->setContentOffset({0, (step++ % 40) * screen});
        auto bitmap = platform::host::HeadlessHost::render(*window, 2.0);
        benchmark::DoNotOptimize(bitmap);
        maxVisible = std::max(maxVisible, table->visibleCells().size());
        maxAlive = std::max(maxAlive, table->visibleCells().size() + table->reusableCellCount());
    }
    state.counters["max_visible"] = static_cast<double>(maxVisible);
    state.counters["max_cells"] = static_cast<double>(maxAlive);
    if (maxAlive > maxVisible + 2) {
        state.SkipWithError("more cells alive than the visible ones and two more");
    }
}
BENCHMARK(BM_ChatScreenScrolledAndDrawn)->Unit(benchmark::kMillisecond);

// 200 characters with 10 tokens; the plain label shows the same characters.
std::string labelText() {
    const auto& table = CVXEmotionProvider::sharedProvider()->normalEmotions();
    std::string text;
    for (int i = 0; i < 10; ++i) {
        text += "晚上七点在五层主餐厅见面，记得带船卡 ";
        text += table.at(i * 4);
    }
    return text;
}

void drawLabel(benchmark::State& state, const std::shared_ptr<UILabel>& label,
               const std::function<void(const std::string&)>& setText) {
    auto bitmap = platform::graphics::Bitmap::create({240, 300}, 2);
    const std::string text = labelText();
    label->setFrame({0, 0, 240, 300});
    for (auto _ : state) {
        // A new text each time: laid out anew, as a reused cell does.
        setText(text);
        label->draw(bitmap->context(), label->bounds());
    }
}

void BM_EmotionLabel200(benchmark::State& state) {
    auto label = ZELEmotionLabel::initWithProvider(CVXEmotionProvider::sharedProvider());
    label->setFont(UIFont::systemFontOfSize(15));
    label->setLineBreakMode(NSLineBreakMode::WordWrap);
    drawLabel(state, label, [&](const std::string& t) { label->setText(t); });
}
BENCHMARK(BM_EmotionLabel200)->Unit(benchmark::kMicrosecond);

void BM_PlainLabel200(benchmark::State& state) {
    auto label = UILabel::create();
    label->setFont(UIFont::systemFontOfSize(15));
    label->setNumberOfLines(0);
    label->setLineBreakMode(NSLineBreakMode::WordWrap);
    drawLabel(state, label, [&](const std::string& t) { label->setText(t); });
}
BENCHMARK(BM_PlainLabel200)->Unit(benchmark::kMicrosecond);

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        repeated("[\u5FAE\u7B11]", 10000),   // 10,000 emotion tokens (80 KB)
        "e" + repeated("\xCC\x81", 300000),  // a letter and 300,000 accents (600 KB)
        repeated("\n", 1 << 20),             // 1 MB of line breaks
        repeated("a", 1 << 20),              // 1 MB of one letter
        repeated("\n", 200 << 10),           // 200 KB of line breaks
    };
    return texts;
}

// The row's text measured for its height and drawn, as a new row is.
void BM_HostileRow(benchmark::State& state) {
    const std::string& text = hostileTexts()[static_cast<size_t>(state.range(0))];
    auto label = ZELEmotionLabel::initWithProvider(CVXEmotionProvider::sharedProvider());
    label->setFont(CVXChatMessageTextCell::textFont());
    label->setLineBreakMode(NSLineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    auto bitmap = platform::graphics::Bitmap::create({320, 568}, 2);
    double height = 0;
    for (auto _ : state) {
        label->setText(text);
        CGSize size = label->preferredSizeWithMaxWidth(320 - 118);
        label->setFrame({0, 0, size.width, size.height});
        label->draw(bitmap->context(), label->bounds());
        height = size.height;
    }
    state.counters["height"] = height;
}
BENCHMARK(BM_HostileRow)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
