// Voice messages: encoding and decoding 60 s of speech file to file, and the
// encoder's share of the processor while a 60 s recording is metered (a tick
// every 10 ms encodes what arrived since the last one).

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <opencore-amrnb/interf_enc.h>

#include "messaging/voice/VoiceConversion.h"
#include "tests/support/VoiceFiles.h"

namespace {

constexpr size_t kSecond = 8000;

struct Files {
    Files()
        : dir(std::filesystem::temp_directory_path() /
              ("corvex-voice-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_EncodeSixtySeconds(benchmark::State& state) {
    Files files;
    testsupport::writeBytes(files.path("in.wav"),
                            testsupport::wavBytes(testsupport::speechLike(60 * kSecond)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            amrEncodeWaveFile(files.path("in.wav"), files.path("out.amr"), 1, 16));
    }
}
BENCHMARK(BM_EncodeSixtySeconds)->Unit(benchmark::kMillisecond);

// The floor: the codec alone on the same samples, in memory, no files.
void BM_BareCodecEncodeSixtySeconds(benchmark::State& state) {
    const std::vector<int16_t> samples = testsupport::speechLike(60 * kSecond);
    unsigned char out[64];
    for (auto _ : state) {
        void* encoder = Encoder_Interface_init(0);
        for (size_t at = 0; at + 160 <= samples.size(); at += 160) {
            benchmark::DoNotOptimize(
                Encoder_Interface_Encode(encoder, MR122, samples.data() + at, out, 0));
        }
        Encoder_Interface_exit(encoder);
    }
}
BENCHMARK(BM_BareCodecEncodeSixtySeconds)->Unit(benchmark::kMillisecond);

void BM_DecodeSixtySeconds(benchmark::State& state) {
    Files files;
    testsupport::writeBytes(files.path("in.wav"),
                            testsupport::wavBytes(testsupport::speechLike(60 * kSecond)));
    amrEncodeWaveFile(files.path("in.wav"), files.path("in.amr"), 1, 16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(amrDecodeToWaveFile(files.path("in.amr"), files.path("out.wav")));
    }
}
BENCHMARK(BM_DecodeSixtySeconds)->Unit(benchmark::kMillisecond);

// The recording grows by 10 ms between ticks; only the ticks' encoding is
// timed. `cpu_share_%` is the encoder's processor time over the recording's
// length.
void recordingTicks(benchmark::State& state, bool wholeFileEachTick) {
    const size_t seconds = static_cast<size_t>(state.range(0));
    const size_t perTick = kSecond / 100;
    Files files;
    auto whole = testsupport::wavBytes(testsupport::speechLike(seconds * kSecond));
    const size_t header = whole.size() - seconds * kSecond * 2;
    double encoderSeconds = 0;
    for (auto _ : state) {
        testsupport::writeBytes(files.path("rec.wav"), whole.substr(0, header));
        std::ofstream out(files.path("rec.wav"), std::ios::binary | std::ios::app);
        AmrGrowingFileEncoder encoder;
        encoder.open(files.path("rec.wav"), files.path("rec.amr"));
        double cpu = 0;
        for (size_t at = header; at < whole.size(); at += perTick * 2) {
            out.write(whole.data() + at, static_cast<std::streamsize>(perTick * 2));
            out.flush();
            double before = threadCpuSeconds();
            if (wholeFileEachTick) {
                amrEncodeWaveFile(files.path("rec.wav"), files.path("full.amr"), 1, 16);
            } else {
                encoder.encodeAvailable();
            }
            cpu += threadCpuSeconds() - before;
        }
        encoder.close();
        encoderSeconds += cpu;
        state.SetIterationTime(cpu);
    }
    state.counters["cpu_share_%"] = 100 * encoderSeconds / static_cast<double>(state.iterations()) /
                                    static_cast<double>(seconds);
}

void BM_RecordingEncodesNewFramesOnly(benchmark::State& state) {
    recordingTicks(state, false);
}
BENCHMARK(BM_RecordingEncodesNewFramesOnly)
    ->Arg(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The whole file again on every tick, for comparison: the cost grows with the
// square of the length, so only a short recording is measured.
void BM_RecordingEncodesWholeFileEachTick(benchmark::State& state) {
    recordingTicks(state, true);
}
BENCHMARK(BM_RecordingEncodesWholeFileEachTick)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
