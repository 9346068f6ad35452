#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "infrastructure/CorvexInfrastructure.h"
#include "tests/fuzz/FuzzSupport.h"

// The reader takes a file: each input is written to one of the process's own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("corvex-fuzz-env-" + std::to_string(::getpid()) + ".env");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << fuzz::text(data, size);
    }
    CVXStatusInfo error;
    (void)CorvexInfrastructure::readEnvironmentFile(file, &error);
    return 0;
}
