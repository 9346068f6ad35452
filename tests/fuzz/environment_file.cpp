#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "infrastructure/CorvexInfrastructure.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The process's own file, removed when it ends.
struct ScratchFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("corvex-fuzz-env-" + std::to_string(::getpid()) + ".env");
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

}  // namespace

// The reader takes a file: each input is written to the scratch file first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch;
    const std::filesystem::path& file = scratch.path;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << fuzz::text(data, size);
    }
    CVXStatusInfo error;
    (void)CorvexInfrastructure::readEnvironmentFile(file, &error);
    return 0;
}
