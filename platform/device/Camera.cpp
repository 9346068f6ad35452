/*
 * Plays a camera from a folder of still pictures. Each capture takes the next picture in path
 * order and wraps around at the end, while the viewfinder shows the one the next capture will
 * return. The folder, the status and the position share one mutex, and the folder is listed afresh
 * on each call, so files added or removed take effect at once.
 */
#include "platform/device/Camera.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/FilePaths.h"

namespace platform::device {

namespace fs = std::filesystem;

namespace {
std::mutex g_mutex;
std::optional<fs::path> g_folder;
AuthorizationStatus g_cameraStatus = AuthorizationStatus::Authorized;
size_t g_next = 0;

// The caller must hold g_mutex, since this reads g_folder without locking; the mutex is not
// recursive, so locking here would deadlock.
fs::path folderLocked() {
    return g_folder ? *g_folder : Camera::defaultFolder();
}

std::vector<fs::path> stills(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file(ec) && (ext == ".jpg" || ext == ".jpeg" || ext == ".png")) {
            files.push_back(entry.path());
        }
    }
    // The rotation indexes into this list, so it needs the same order on every call, which
    // directory iteration does not promise.
    std::sort(files.begin(), files.end());
    return files;
}
}  // namespace

fs::path Camera::defaultFolder() {
    return foundation::FilePaths::library() / "Camera";
}

void Camera::setFolder(fs::path folder) {
    std::lock_guard lock(g_mutex);
    // An empty path returns to the default folder. Either way the rotation restarts at the first
    // picture.
    g_folder = folder.empty() ? std::nullopt : std::optional<fs::path>(std::move(folder));
    g_next = 0;
}

bool Camera::isAvailable() {
    std::lock_guard lock(g_mutex);
    return !stills(folderLocked()).empty();
}

AuthorizationStatus Camera::authorizationStatus() {
    std::lock_guard lock(g_mutex);
    return g_cameraStatus;
}

void Camera::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(g_mutex);
    g_cameraStatus = status;
}

namespace {
std::shared_ptr<graphics::Image> still(bool advance) {
    fs::path file;
    {
        std::lock_guard lock(g_mutex);
        // Only Restricted and Denied stop a picture; NotDetermined passes.
        if (isRefused(g_cameraStatus)) {
            return nullptr;
        }
        auto files = stills(folderLocked());
        if (files.empty()) {
            return nullptr;
        }
        // With three files and g_next at 4 this picks index 1. The empty check above also keeps
        // the modulo from dividing by zero.
        file = files[g_next % files.size()];
        g_next += advance ? 1 : 0;
    }
    // Loading happens after the lock is released, so a large picture does not hold up other camera
    // calls.
    return graphics::Image::withContentsOfFile(file);
}
}  // namespace

std::shared_ptr<graphics::Image> Camera::captureStillImage() {
    return still(true);
}

std::shared_ptr<graphics::Image> Camera::viewfinderImage() {
    return still(false);
}

}  // namespace platform::device
