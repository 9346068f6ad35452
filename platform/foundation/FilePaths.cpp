/*
 * Settles where the application keeps its files and creates, writes and reads them there. The
 * folder getters all go through home(), which picks the root once under a mutex, creates it and
 * narrows its mode; each getter then makes its own subfolder after that lock is released. Folder
 * creation runs through createPrivateDirectories(), which writeFileAtomically() also uses for the
 * parent of its target.
 */
#include "platform/foundation/FilePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {
// Never destroyed: a worker still running while the process exits may ask
// for a path after the statics are gone.
struct HomeState {
    std::mutex mutex;
    fs::path root;
    // Whether narrowHome() has run for the current root; setHome() clears it, so a new root gets
    // its own turn.
    bool checked = false;
};
HomeState& homeState() {
    static auto* state = new HomeState();
    return *state;
}

// Drops the error and returns the path regardless; a caller learns of a failure only when it uses
// the folder.
fs::path ensure(const fs::path& p) {
    std::error_code ec;
    createPrivateDirectories(p, ec);
    return p;
}

// A home made by an earlier version may be open to everyone; only the
// user's own folder is narrowed.
void narrowHome(const fs::path& root) {
    struct stat st {};
    // The mask picks the group and other bits: 0755 leaves 055 and is narrowed, 0700 leaves 0 and
    // stays as it is.
    if (::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0) {
        ::chmod(root.c_str(), 0700);
    }
}
}  // namespace

bool createPrivateDirectories(const fs::path& path, std::error_code& error) {
    error.clear();
    // A bare file name has an empty parent path, meaning the current folder: nothing to create.
    if (path.empty()) {
        return true;
    }
    fs::path current;
    // Goes down one prefix at a time: "/a/b" tries "/", "/a", then "/a/b". Those that exist keep
    // their mode.
    for (const auto& part : path) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0) {
            // mkdir's mode passes through the umask: set it exactly.
            ::chmod(current.c_str(), 0700);
        } else if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    // EEXIST is also what mkdir reports for a plain file, so the end result is checked to be a
    // folder.
    if (!fs::is_directory(path, error)) {
        if (!error) {
            error = std::make_error_code(std::errc::not_a_directory);
        }
        return false;
    }
    return true;
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxSafeFileNameBytes || name.front() == '.' ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    // Unsigned, because a signed char would make bytes from 0x80 up negative and fail the last
    // test.
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-' || c == '@' || c == '+' || c >= 0x80;
        if (!ok) {
            return false;
        }
    }
    return true;
}

fs::path FilePaths::home() {
    auto& home = homeState();
    std::lock_guard lock(home.mutex);
    // The environment is read only while no root is set; setting an empty root makes the next call
    // read it again.
    if (home.root.empty()) {
        if (const char* env = std::getenv("CORVEX_HOME"); env && *env) {
            home.root = env;
        } else if (const char* h = std::getenv("HOME"); h && *h) {
            home.root = fs::path(h) / ".local" / "share" / "corvex";
        } else {
            home.root = fs::temp_directory_path() / "corvex";
        }
        home.checked = false;
    }
    ensure(home.root);
    if (!home.checked) {
        narrowHome(home.root);
        home.checked = true;
    }
    return home.root;
}

void FilePaths::setHome(fs::path root) {
    auto& home = homeState();
    std::lock_guard lock(home.mutex);
    home.root = std::move(root);
    home.checked = false;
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
    if (!createPrivateDirectories(path.parent_path(), error)) {
        return false;
    }
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // Same folder as the target, because a rename cannot cross file systems. O_EXCL makes a name
    // already taken fail the write instead of reusing that file.
    fs::path temp = path.parent_path() /
                    ("." + path.filename().string() + ".tmp" + std::to_string(rng() & 0xffffff));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked
    size_t written = 0;
    // write() may take only part of the data, so each round continues from the offset reached.
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved before close(), which may change errno.
            error = std::error_code(errno, std::generic_category());
            ::close(fd);
            fs::remove(temp);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so the final name is not given to content still
    // waiting to be written.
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
    // An empty file gives an empty string and true; `data` is left untouched if opening fails.
    std::ostringstream ss;
    ss << in.rdbuf();
    data = ss.str();
    return true;
}

}  // namespace platform::foundation
