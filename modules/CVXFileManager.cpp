/*
 * Works out where audio, images, videos, raw files and avatars lie on disk, and fetches audio and
 * images that are not there yet. The path methods hand a file name to p_path, which asks the
 * storager for the folder of that resource type. The request methods turn an identifier into a
 * hashed file name and pass the path to p_request, which answers from disk when the file exists
 * and downloads it otherwise.
 */
#include "modules/CVXFileManager.h"

#include <atomic>
#include <string>
#include <system_error>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXFoundationEX.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXResourceStorager.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

CVX_REGISTER_MODULE(CVXFileManager)

CVXFileManager::CVXFileManager(const CVXModuleArgs& args) : CVXModule(args) {}

// Answers nothing when the name is refused, the storager is gone or it has no folder for the type,
// so callers must test the result.
std::optional<fs::path> CVXFileManager::p_path(CVXFourCC type, CVXFourCC mask,
                                               std::string_view name, bool inDocument) const {
    // The name is tested before the join, because joining to an fs::path lets an absolute name
    // replace the folder and a ".." climb out of it.
    if (!platform::foundation::isSafeFileName(name)) {
        return std::nullopt;
    }
    auto storager = resourceStorager.lock();
    if (!storager) {
        return std::nullopt;
    }
    auto folder = storager->pathForResourceType(type, mask, inDocument);
    if (!folder) {
        return std::nullopt;
    }
    return *folder / std::string(name);
}

std::optional<fs::path> CVXFileManager::audioPathForIdentifier(std::string_view name) const {
    return p_path(kCVXResourceTypeAudio, kCVXResourceMaskUser, name, true);
}

std::optional<fs::path> CVXFileManager::relativeAudioPathForIdentifier(
    std::string_view name) const {
    return p_path(kCVXResourceTypeAudio, kCVXResourceMaskUser, name, false);
}

std::optional<fs::path> CVXFileManager::imagePathForIdentifier(std::string_view name) const {
    return p_path(kCVXResourceTypeImage, kCVXResourceMaskUser, name, true);
}

std::optional<fs::path> CVXFileManager::relativeImagePathForIdentifier(
    std::string_view name) const {
    return p_path(kCVXResourceTypeImage, kCVXResourceMaskUser, name, false);
}

std::optional<fs::path> CVXFileManager::videoPathForIdentifier(std::string_view name) const {
    return p_path(kCVXResourceTypeVideo, kCVXResourceMaskUser, name, true);
}

std::optional<fs::path> CVXFileManager::rawPathForIdentifier(std::string_view name) const {
    return p_path(kCVXResourceTypeRaw, kCVXResourceMaskUser, name, true);
}

// A user, group or public identifier is hashed, so its text need not be fit for a file name: user
// "abc" gives user_avatar_900150983cd24fb0d6963f7d28e17f72.png. Another type uses the identifier
// itself as the name, which p_path may refuse.
std::optional<fs::path> CVXFileManager::avatarPathForIdentifier(std::string_view identifier,
                                                                CVXFourCC type) const {
    std::string name;
    switch (type) {
        case kCVXTargetTypeUser:
            name = "user_avatar_" + c_md5LowercaseString(identifier) + ".png";
            break;
        case kCVXTargetTypeGroup:
            name = "group_avatar_" + c_md5LowercaseString(identifier) + ".png";
            break;
        case kCVXTargetTypePublic:
            name = "public_avatar_" + c_md5LowercaseString(identifier) + ".png";
            break;
        default:
            name = identifier;
            break;
    }
    return p_path(kCVXResourceTypeImage, kCVXResourceMaskApp, name, true);
}

void CVXFileManager::requestAudioForIdentifier(std::string_view identifier, FinishBlock finish) {
    // Only the file name is hashed; the server is asked with the identifier as given.
    p_request(audioPathForIdentifier(c_md5UppercaseString(identifier) + ".amr"), identifier,
              std::move(finish));
}

void CVXFileManager::requestImageForIdentifier(std::string_view identifier, FinishBlock finish) {
    p_request(imagePathForIdentifier(c_md5UppercaseString(identifier) + ".png"), identifier,
              std::move(finish));
}

namespace {

// A name of our own beside the final file: the download lands there and is
// renamed into place only when it succeeded, so an error page or a cut-off
// body never counts as the resource.
fs::path downloadPathFor(const fs::path& path) {
    // Counts only when no UUID could be had; with 1 as the unique part, AB.amr is downloaded to
    // .AB.amr.1.download in the same folder.
    static std::atomic<uint64_t> counter{0};
    std::string unique = platform::foundation::uuidText();
    if (unique.empty()) {
        unique = std::to_string(++counter);
    }
    return path.parent_path() / ("." + path.filename().string() + "." + unique + ".download");
}

}  // namespace

void CVXFileManager::p_request(std::optional<fs::path> path, std::string_view identifier,
                               FinishBlock finish) {
    // Serves the answers given before p_request returns. It refers to finish, so it must not be
    // used once finish has moved into the download's callback.
    auto report = [&finish](bool failed, std::optional<fs::path> answer) {
        if (finish) {
            finish(failed, std::move(answer));
        }
    };
    std::error_code ec;
    if (identifier.empty() || !path) {
        report(true, std::nullopt);
        return;
    }
    // A file already in place is the answer, and the server is not asked; an error while looking
    // counts as no file and leads to a download.
    if (fs::is_regular_file(*path, ec)) {
        report(false, *path);
        return;
    }
    auto channel = requestChannel.lock();
    if (!channel) {
        report(true, std::nullopt);
        return;
    }
    fs::path download = downloadPathFor(*path);
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeResourceDownload);
    request->setProperty("identifier", std::string(identifier));
    request->setProperty("filePath", download.string());
    // The callback holds copies of both paths and no pointer to the manager, so a download can end
    // after the manager is gone.
    channel->postRequest(
        request, [path = *path, download, finish = std::move(finish)](CVXResponsePtr response) {
            std::error_code ec;
            bool ok = response && !response->status().isError();
            if (ok) {
                auto size = fs::file_size(download, ec);
                ok = !ec && size > 0;
            }
            if (ok) {
                fs::rename(download, path, ec);
                ok = !ec;
            }
            // A failed rename also ends here, so no partial file is kept; the removal's own error
            // is ignored.
            if (!ok) {
                fs::remove(download, ec);
            }
            if (finish) {
                finish(!ok, ok ? std::optional<fs::path>(path) : std::nullopt);
            }
        });
}
