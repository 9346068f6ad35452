// The application home: one root folder holding Documents/, Library/ (with
// Caches/ and Preferences/) and tmp/, as the phone gives each application.
// The root is a setting so that tests and the local run use their own.
// Everything the application creates under it is private to the user:
// folders 0700, files 0600.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::foundation {

class FilePaths {
public:
    // The root: set explicitly, else $CORVEX_HOME, else ~/.local/share/corvex.
    // Created 0700; an existing root of the user's is narrowed to 0700.
    static std::filesystem::path home();
    static void setHome(std::filesystem::path root);

    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path preferences();
    static std::filesystem::path tmp();
};

// Creates a folder and its missing parents, each new one 0700 whatever the
// umask. Returns false and fills `error` when the folder cannot be had.
bool createPrivateDirectories(const std::filesystem::path& path, std::error_code& error);

// Writes `data` to `path` through a temporary file in the same folder and a
// rename, so readers see the old or the new content, never a part. `mode` is
// applied before any byte is written; missing folders are made private.
// Returns false and fills `error` on failure.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& data,
                         std::error_code& error, unsigned mode = 0600);

// The one rule for a name from outside (a login name, a resource identifier,
// a telephone number) that becomes a file or folder name: 1 to 128 bytes of
// ASCII letters and digits, ".", "_", "-", "@", "+" and bytes above 0x7F, no
// leading dot and no "..". Anything else could reach past its folder, hide,
// or fail on one file system and not another.
bool isSafeFileName(std::string_view name);
inline constexpr size_t kMaxSafeFileNameBytes = 128;

// Reads a whole file; returns false when it cannot be read.
bool readFile(const std::filesystem::path& path, std::string& data);

}  // namespace platform::foundation
