// The screen layer's costs: text measurement of chat-sized texts; the
// rendering of a full screen of views at scale 2, beside the same rows drawn
// with bare Cairo and Pango (its floor), in turns; and a screen of
// half-transparent views, each drawn into a layer of its own.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/floors/BareRows.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"

namespace {

using namespace platform::graphics;

std::vector<std::string> chatTexts(size_t count) {
    const char* words[] = {
        "你好", "今天", "晚上", "甲板", "见面", "吧",       "ok",         "see you at dinner",
        "船上", "餐厅", "几点", "哈哈", "😀",    "明天靠岸", "cabin 1024", "好的"};
    std::vector<std::string> texts;
    texts.reserve(count);
    uint32_t seed = 12345;
    for (size_t i = 0; i < count; ++i) {
        std::string t;
        size_t n = 3 + (i % 17);
        for (size_t k = 0; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += words[(seed >> 16) % 16];
            if (seed & 0x100) {
                t += ' ';
            }
        }
        t += std::to_string(i);
        texts.push_back(std::move(t));
    }
    return texts;
}

// 10,000 measurements, half of them texts measured before in the same run;
// the cache starts empty every iteration.
void BM_TextMeasurement(benchmark::State& state) {
    auto unique = chatTexts(5000);
    std::vector<const std::string*> order;
    for (size_t i = 0; i < unique.size(); ++i) {
        order.push_back(&unique[i]);
        order.push_back(&unique[(i * 7) % (i + 1)]);
    }
    Font font = Font::systemFontOfSize(16);
    for (auto _ : state) {
        state.PauseTiming();
        clearTextMeasureCache();
        state.ResumeTiming();
        for (const auto* text : order) {
            benchmark::DoNotOptimize(measureText(*text, font, {220, 10000}));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}
BENCHMARK(BM_TextMeasurement)->Unit(benchmark::kMillisecond);

// A chat-like screen of 150 views: rows of an avatar image, a name and a
// CJK message label, and a button, drawn at scale 2.
std::shared_ptr<platform::uikit::Window> chatScreen() {
    using namespace platform::uikit;
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::whiteColor());
    auto avatar = Image::filled(0x3366CCFF, {40, 40}, 2);
    auto bubble = Image::filled(0xE5E5EAFF, {20, 20}, 2)->resizableWithCapInsets({8, 8, 8, 8});
    auto texts = chatTexts(40);
    int views = 1;
    for (int row = 0; views + 4 <= 150; ++row) {
        double y = 4 + row * 15.0;
        auto image = ImageView::create({8, y, 40, 40});
        image->setImage(avatar);
        image->layer().setCornerRadius(6);
        image->setClipsToBounds(true);
        auto name = Label::create({56, y, 200, 16});
        name->setText("乘客 " + std::to_string(row));
        name->setFont(Font::systemFontOfSize(12));
        auto message = Label::create({56, y + 16, 220, 36});
        message->setText(texts[size_t(row) % texts.size()]);
        message->setNumberOfLines(2);
        message->setFont(Font::systemFontOfSize(15));
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setFrame({280, y + 8, 32, 24});
        button->setBackgroundImage(bubble, ControlStateNormal);
        button->setTitle("回复", ControlStateNormal);
        button->setTitleColor(Color::blackColor(), ControlStateNormal);
        for (View::Ptr v :
             {View::Ptr(image), View::Ptr(name), View::Ptr(message), View::Ptr(button)}) {
            window->addSubview(v);
        }
        views += 6;  // the button brings its title label and image view
    }
    return window;
}

// The same 25 rows with bare Cairo and Pango: the avatar clipped to its
// rounded corners, the name, the message in at most two lines, the button's
// bubble and title.
class BareScreenOf150 {
public:
    BareScreenOf150() : avatar_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80)) {
        cairo_t* cr = cairo_create(avatar_);
        cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    ~BareScreenOf150() { cairo_surface_destroy(avatar_); }
    void draw() {
        cairo_t* cr = frame_.begin();
        for (int row = 0; row < 25; ++row) {
            const double y = 4 + row * 15.0;
            barerows::drawPicture(cr, avatar_, 8, y, 40, 6, 2);
            text_.line(cr, "乘客 " + std::to_string(row), 12, false, 56, y, 200, false);
            barerows::Text::show(
                cr, text_.layout(texts_[size_t(row) % texts_.size()], 15, false, 220, 2), 56,
                y + 16, 0, 0, 0);
            barerows::fillRounded(cr, 280, y + 8, 32, 24, 8, 0xE5 / 255.0, 0xE5 / 255.0,
                                  0xEA / 255.0);
            text_.line(cr, "回复", 18, false, 280, y + 8, 32, true);
        }
        frame_.end(cr, text_);
    }

private:
    barerows::Text text_;
    barerows::Frame frame_;
    cairo_surface_t* avatar_;
    std::vector<std::string> texts_ = chatTexts(40);
};

// Ours and the floor in turns; a frame kept from frame to frame for both.
void BM_RenderScreenOf150Views(benchmark::State& state) {
    auto window = chatScreen();
    size_t count = 0;
    std::function<void(const platform::uikit::View&)> countViews =
        [&](const platform::uikit::View& v) {
            ++count;
            for (const auto& sub : v.subviews()) {
                countViews(*sub);
            }
        };
    countViews(*window);
    auto frame = Bitmap::create(window->frame().size, 2.0);
    BareScreenOf150 floor;
    barerows::InTurns turns;
    for (auto _ : state) {
        turns.ours([&] { platform::host::HeadlessHost::renderInto(*window, *frame); });
        state.SetIterationTime(turns.lastOurs());
        turns.floor([&] { floor.draw(); });
    }
    state.counters["views"] = double(count);
    turns.report(state);
}
BENCHMARK(BM_RenderScreenOf150Views)->UseManualTime()->Unit(benchmark::kMillisecond);

// A new frame each time, as a screenshot takes one.
void BM_RenderScreenOf150ViewsNewFrame(benchmark::State& state) {
    auto window = chatScreen();
    for (auto _ : state) {
        auto bitmap = platform::host::HeadlessHost::render(*window, 2.0);
        benchmark::DoNotOptimize(bitmap.get());
    }
}
BENCHMARK(BM_RenderScreenOf150ViewsNewFrame)->Unit(benchmark::kMillisecond);

// Ten half-transparent labels: each is drawn into a layer of its own, a
// bitmap as large as the screen taken cleared and freed again every frame.
void BM_RenderTenDimmedViews(benchmark::State& state) {
    using namespace platform::uikit;
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::whiteColor());
    for (int i = 0; i < 10; ++i) {
        auto label = Label::create({10, 10 + i * 50.0, 200, 30});
        label->setText("乘客 " + std::to_string(i));
        label->setAlpha(0.5);
        window->addSubview(label);
    }
    auto frame = Bitmap::create(window->frame().size, 2.0);
    for (auto _ : state) {
        platform::host::HeadlessHost::renderInto(*window, *frame);
    }
}
BENCHMARK(BM_RenderTenDimmedViews)->Unit(benchmark::kMillisecond);

}  // namespace
