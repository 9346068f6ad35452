// Registration and call set-up times of our phone against a local kamailio.
#include <benchmark/benchmark.h>

#include "tests/channels/sip/fixtures/SIPPeers.h"

using namespace sippeers;
using namespace std::chrono_literals;

namespace {

// From registerAtServer to the callback's success.
void BM_Registration(benchmark::State& state) {
    Kamailio registrar(Users{{"alice", "alicepw"}});
    if (!registrar.start()) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    TestPhone alice("alice");
    for (auto _ : state) {
        if (!alice.registerAt(registrar.server(), "alice", "alicepw")) {
            state.SkipWithError("registration failed");
            return;
        }
    }
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// From enter() on the caller to both sessions confirmed (callee answers at
// once when it hears the call); the hang-up is not timed.
void BM_CallSetup(benchmark::State& state) {
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
    if (!registrar.start()) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    TestPhone alice("alice"), bob("bob");
    if (!alice.registerAt(registrar.server(), "alice", "alicepw") ||
        !bob.registerAt(registrar.server(), "bob", "bobpw")) {
        state.SkipWithError("registration failed");
        return;
    }
    auto events = std::make_shared<Recorder>();
    bob.phone->addDelegate(events, nullptr);
    size_t calls = 0;
    for (auto _ : state) {
        auto out = alice.phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
        if (!out) {
            state.SkipWithError("phone busy");
            return;
        }
        out->enter();
        ++calls;
        if (!waitFor([&] { return events->received().size() == calls; }, 5s)) {
            state.SkipWithError("no incoming call");
            return;
        }
        auto in = events->received().back();
        in->enter();
        if (!waitFor(
                [&] {
                    return out->state() == SIPSessionStateConfirmed &&
                           in->state() == SIPSessionStateConfirmed;
                },
                5s)) {
            state.SkipWithError("call not confirmed");
            return;
        }
        state.PauseTiming();
        out->exit();
        waitFor([&] { return !alice.phone->currentSession() && !bob.phone->currentSession(); }, 5s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CallSetup)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
