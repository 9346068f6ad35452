#include "platform/foundation/FilePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {
std::mutex gHomeMutex;
fs::path gHome;

fs::path ensure(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}
}  // namespace

fs::path FilePaths::home() {
    std::lock_guard lock(gHomeMutex);
    if (gHome.empty()) {
        if (const char* env = std::getenv("CORVEX_HOME"); env && *env) {
            gHome = env;
        } else if (const char* h = std::getenv("HOME"); h && *h) {
            gHome = fs::path(h) / ".local" / "share" / "corvex";
        } else {
            gHome = fs::temp_directory_path() / "corvex";
        }
    }
    return ensure(gHome);
}

void FilePaths::setHome(fs::path root) {
    std::lock_guard lock(gHomeMutex);
    gHome = std::move(root);
}

fs::path FilePaths::documents() {
    return ensure(home() / "Documents");
}
fs::path FilePaths::library() {
    return ensure(home() / "Library");
}
fs::path FilePaths::caches() {
    return ensure(home() / "Library" / "Caches");
}
fs::path FilePaths::preferences() {
    return ensure(home() / "Library" / "Preferences");
}
fs::path FilePaths::tmp() {
    return ensure(home() / "tmp");
}

bool writeFileAtomically(const fs::path& path, const std::string& data, std::error_code& error,
                         unsigned mode) {
    error.clear();
    fs::create_directories(path.parent_path(), error);
    if (error) {
        return false;
    }
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path temp = path.parent_path() /
                    ("." + path.filename().string() + ".tmp" + std::to_string(rng() & 0xffffff));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::error_code(errno, std::generic_category());
            ::close(fd);
            fs::remove(temp);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = std::error_code(errno, std::generic_category());
        fs::remove(temp);
        return false;
    }
    fs::rename(temp, path, error);
    if (error) {
        fs::remove(temp);
        return false;
    }
    return true;
}

bool readFile(const fs::path& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    data = ss.str();
    return true;
}

}  // namespace platform::foundation
