// The censor-word matcher: building one from a list of 5,000 words, and
// masking chat text with it (bytes per second of text). The words and texts
// mix English words, CJK phrases and digits, as the ship's list does.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "messaging/filters/DFAFilter.h"

namespace {

const std::vector<std::string>& cjkCharacters() {
    static const std::vector<std::string> chars = {"坏", "话", "骂", "人", "船", "海", "票", "钱",
                                                   "黑", "白", "红", "蓝", "天", "地", "风", "雨"};
    return chars;
}

std::string asciiWord(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(3, 9);
    std::uniform_int_distribution<int> letter(0, 25);
    std::string word;
    for (int i = length(rng); i > 0; --i) {
        word += static_cast<char>('a' + letter(rng));
    }
    return word;
}

std::string cjkWord(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(2, 4);
    std::uniform_int_distribution<size_t> pick(0, cjkCharacters().size() - 1);
    std::string word;
    for (int i = length(rng); i > 0; --i) {
        word += cjkCharacters()[pick(rng)];
    }
    return word;
}

std::vector<std::string> wordList(size_t count) {
    std::mt19937 rng(27);
    std::vector<std::string> words;
    for (size_t i = 0; i < count; ++i) {
        switch (i % 3) {
            case 0:
                words.push_back(asciiWord(rng));
                break;
            case 1:
                words.push_back(cjkWord(rng));
                break;
            default:
                words.push_back(asciiWord(rng) + " " + asciiWord(rng));
        }
    }
    return words;
}

// About `bytes` of chat: ordinary words, CJK runs, numbers and now and then
// a listed word.
std::string chatText(const std::vector<std::string>& words, size_t bytes) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<size_t> listed(0, words.size() - 1);
    std::uniform_int_distribution<int> number(0, 99999);
    std::string text;
    while (text.size() < bytes) {
        switch (kind(rng)) {
            case 0:
                text += words[listed(rng)];
                break;
            case 1:
            case 2:
            case 3:
            case 4:
                text += cjkWord(rng);
                break;
            case 5:
                text += std::to_string(number(rng));
                break;
            default:
                text += asciiWord(rng);
        }
        text += kind(rng) == 0 ? ", " : " ";
    }
    return text;
}

void BM_BuildMatcherOf5000Words(benchmark::State& state) {
    auto words = wordList(5000);
    for (auto _ : state) {
        DFAFilter filter(words);
        benchmark::DoNotOptimize(filter);
    }
}
BENCHMARK(BM_BuildMatcherOf5000Words)->Unit(benchmark::kMillisecond);

void BM_MaskText(benchmark::State& state) {
    auto words = wordList(5000);
    DFAFilter filter(words);
    const std::string text = chatText(words, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string copy = text;
        filter.filterString(copy, "**");
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// A chat message and a long paste.
BENCHMARK(BM_MaskText)->Arg(200)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
