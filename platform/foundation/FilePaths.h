// The application home: one root folder holding Documents/, Library/ (with
// Caches/ and Preferences/) and tmp/, as the phone gives each application.
// The root is a setting so that tests and the local run use their own.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform::foundation {

class FilePaths {
public:
    // The root: set explicitly, else $CORVEX_HOME, else ~/.local/share/corvex.
    static std::filesystem::path home();
    static void setHome(std::filesystem::path root);

    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path preferences();
    static std::filesystem::path tmp();
};

// Writes `data` to `path` through a temporary file in the same folder and a
// rename, so readers see the old or the new content, never a part. `mode` is
// applied before any byte is written. Returns false and fills `error` on failure.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& data,
                         std::error_code& error, unsigned mode = 0644);

// Reads a whole file; returns false when it cannot be read.
bool readFile(const std::filesystem::path& path, std::string& data);

}  // namespace platform::foundation
