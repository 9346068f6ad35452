/*
 * Builds resource folder paths from a type and a mask, finds existing files in them, and runs file
 * updates one at a time per path. User paths need an identifier set beforehand; a file lookup
 * builds its folder the same way, so it creates the folder even when the file is missing. A mutex
 * guards the identifier, while the lock table is touched only on the storager queue.
 */
#include "storage/CVXIOSResourceStorager.h"

#include <system_error>

#include "platform/foundation/FilePaths.h"

namespace fs = std::filesystem;

CVXIOSResourceStorager::CVXIOSResourceStorager()
    : storagerQueue(CVXCreateTaggedQueue("queue.storager.resource", queueTag)) {}

bool CVXIOSResourceStorager::setStoragerIdentifier(std::optional<std::string> identifier) {
    bool accepted = !identifier || platform::foundation::isSafeFileName(*identifier);
    std::lock_guard lock(identifierMutex_);
    // A rejected name also clears the previous one, so user paths become nothing instead of still
    // leading to the earlier account.
    storagerIdentifier_ = accepted ? std::move(identifier) : std::nullopt;
    return accepted;
}

std::optional<std::string> CVXIOSResourceStorager::storagerIdentifier() const {
    std::lock_guard lock(identifierMutex_);
    return storagerIdentifier_;
}

std::optional<fs::path> CVXIOSResourceStorager::pathForResourceType(CVXFourCC type, CVXFourCC mask,
                                                                    bool inDocument) {
    fs::path path = "resources";
    if (inDocument) {
        path = platform::foundation::FilePaths::documents() / path;
    }
    if (mask == kCVXResourceMaskUser) {
        auto identifier = storagerIdentifier();
        if (!identifier) {
            return std::nullopt;
        }
        path /= "user";
        path /= *identifier;
    } else if (mask == kCVXResourceMaskApp) {
        path /= "shared";
    }
    // With identifier "anna", the user mask and the audio type give resources/user/anna/audios; an
    // unlisted type stops at resources/user/anna.
    switch (type) {
        case kCVXResourceTypeAudio:
            path /= "audios";
            break;
        case kCVXResourceTypeImage:
            path /= "images";
            break;
        case kCVXResourceTypeRaw:
            path /= "raws";
            break;
        case kCVXResourceTypeVideo:
            path /= "videos";
            break;
        default:
            break;
    }
    if (inDocument) {
        // A failure shows later, when a writer cannot write into the folder.
        std::error_code ec;
        platform::foundation::createPrivateDirectories(path, ec);
    }
    return path;
}

std::optional<fs::path> CVXIOSResourceStorager::fileForName(std::optional<std::string_view> name,
                                                            CVXFourCC type, CVXFourCC mask) {
    if (!name || !platform::foundation::isSafeFileName(*name)) {
        return std::nullopt;
    }
    auto folder = pathForResourceType(type, mask, true);
    if (!folder) {
        return std::nullopt;
    }
    auto file = *folder / std::string(*name);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        return std::nullopt;
    }
    return file;
}

void CVXIOSResourceStorager::executeUpdateFile(const fs::path& path,
                                               const std::function<void()>& block) {
    // Normalizing lets a/./b and a/b share one lock; symbolic links are not resolved.
    const std::string key = path.lexically_normal().string();
    std::shared_ptr<PathLock> pathLock;
    dispatchSyncOnQueue(storagerQueue, queueTag, [&] {
        auto& slot = lockers[key];
        if (!slot) {
            slot = std::make_shared<PathLock>();
        }
        // Counted before waiting on the mutex, so a waiting caller already keeps the entry alive.
        ++slot->users;
        pathLock = slot;
    });
    // The table entry lives until its last user leaves, so a caller that
    // arrives while another still waits finds the same lock.
    struct Release {
        CVXIOSResourceStorager* self;
        const std::string& key;
        std::shared_ptr<PathLock>& pathLock;
        ~Release() {
            dispatchSyncOnQueue(self->storagerQueue, self->queueTag, [&] {
                if (--pathLock->users == 0) {
                    self->lockers.erase(key);
                }
            });
        }
    } release{this, key, pathLock};
    // Declared after release, so the mutex is unlocked before the entry can be erased, even if the
    // block throws. The block runs on the caller's thread, off the queue, so other paths proceed
    // meanwhile; it must not update the same path again, as the mutex is not recursive.
    std::lock_guard hold(pathLock->mutex);
    if (block) {
        block();
    }
}
