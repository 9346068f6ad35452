// The screen layer's costs: text measurement of chat-sized texts and the
// rendering of a full screen of views at scale 2.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/graphics/TextMeasure.h"

namespace {

using namespace platform::graphics;

std::vector<std::string> chatTexts(size_t count) {
    const char* words[] = {"你好", "今天", "晚上", "甲板", "见面", "吧", "ok", "see you at dinner",
                           "船上", "餐厅", "几点", "哈哈", "😀", "明天靠岸", "cabin 1024", "好的"};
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

}  // namespace
