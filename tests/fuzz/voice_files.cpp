#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "messaging/voice/VoiceConversion.h"
#include "platform/media/WaveFile.h"

// One input read as an AMR file and as a WAV file: the readers end, and what
// they write matches the frames they report.
namespace {

// A folder of this process's own, removed when it exits.
struct Scratch {
    Scratch()
        : dir((std::filesystem::temp_directory_path() /
               ("corvex-fuzz-voice-" + std::to_string(::getpid())))
                  .string()) {
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

const std::string& scratch() {
    static const Scratch folder;
    return folder.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = scratch() + "/in";
    const std::string wav = scratch() + "/out.wav";
    const std::string amr = scratch() + "/out.amr";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::error_code ec;

    std::filesystem::remove(wav, ec);
    int frames = amrDecodeToWaveFile(in, wav);
    if (frames > 0 &&
        std::filesystem::file_size(wav, ec) !=
            static_cast<uintmax_t>(platform::media::kWaveHeaderBytes) + 320u * frames) {
        __builtin_trap();
    }

    frames = amrEncodeWaveFile(in, amr, 1, 16);
    if (std::filesystem::file_size(amr, ec) != 6u + 32u * frames) {
        __builtin_trap();
    }

    f = std::fopen(in.c_str(), "rb");
    auto layout = platform::media::readWaveLayout(f);
    if (layout && (layout->dataOffset < 20 || static_cast<size_t>(layout->dataOffset) > size)) {
        __builtin_trap();
    }
    std::fclose(f);
    return 0;
}
