#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/CVXMessage.h"

namespace {

void makeTextMessage(CVXChatMessage& m) {
    auto text = std::make_shared<CVXTextContent>();
    text->setBody("See you at the pool deck at eight, bring a towel");
    m.setContent(text);
    m.setProperty("sender", "alice@ship.corvex");
}

// A chat message with text content to its stored JSON and back, as the store
// does for every message it writes and reads.
void BM_ChatMessageJsonRoundTrip(benchmark::State& state) {
    CVXChatMessage m;
    makeTextMessage(m);
    for (auto _ : state) {
        std::string json = m.metadataJSONString();
        CVXChatMessage back;
        back.setMetadataWithJSONString(json);
        benchmark::DoNotOptimize(back.content());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChatMessageJsonRoundTrip)->Iterations(100000);

// The writing half alone: what the archiving writer pays per message.
void BM_ChatMessageMetadataJSON(benchmark::State& state) {
    CVXChatMessage m;
    makeTextMessage(m);
    for (auto _ : state) {
        std::string json = m.metadataJSONString();
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChatMessageMetadataJSON)->Iterations(300000);

// An image message: file fields, two doubles and a date in the metadata.
void BM_ImageMessageMetadataJSON(benchmark::State& state) {
    CVXChatMessage m;
    auto image = std::make_shared<CVXImageContent>();
    image->setResource("f/8c1d2e0a-4b7f-4c55-9f3e-2a6b1d0c9e77");
    image->setLocalResource("Images/8c1d2e0a.jpg");
    image->setSize(482113);
    image->setWidth(1280);
    image->setHeight(959.5);
    m.setContent(image);
    m.setProperty("sender", "alice@ship.corvex");
    m.setProperty("sentAt", CVXValue::Date(std::chrono::microseconds(1718454896123457)));
    m.setIsGroupMessage(true);
    for (auto _ : state) {
        std::string json = m.metadataJSONString();
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageMessageMetadataJSON)->Iterations(300000);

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
