#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/CVXMessage.h"

namespace {

// A chat message with text content to its stored JSON and back, as the store
// does for every message it writes and reads.
void BM_ChatMessageJsonRoundTrip(benchmark::State& state) {
    CVXChatMessage m;
    auto text = std::make_shared<CVXTextContent>();
    text->setBody("See you at the pool deck at eight, bring a towel");
    m.setContent(text);
    m.setProperty("sender", "alice@ship.corvex");
    for (auto _ : state) {
        std::string json = m.metadataJSONString();
        CVXChatMessage back;
        back.setMetadataWithJSONString(json);
        benchmark::DoNotOptimize(back.content());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChatMessageJsonRoundTrip)->Iterations(100000);

// The same nested shape with nlohmann-json alone: the floor to compare with.
void BM_BareNlohmannRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json content{{"BODY", "See you at the pool deck at eight, bring a towel"},
                               {"type", 1952807028u}};
        nlohmann::json outer{{"SENDER", "alice@ship.corvex"},
                             {"is_group", false},
                             {"is_public", false},
                             {"content", content.dump()}};
        std::string json = outer.dump();
        auto back = nlohmann::json::parse(json);
        auto inner = nlohmann::json::parse(back["content"].get<std::string>());
        benchmark::DoNotOptimize(inner);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareNlohmannRoundTrip)->Iterations(100000);

}  // namespace
