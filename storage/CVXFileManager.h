// The file paths of voice messages, images, videos, raw files and avatars,
// and the download of missing voice and image files through the request
// channel. Keeps no state; callable from any thread. Every per-account path
// is nothing until a login has set the resource storager's identifier.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/CVXFourCC.h"
#include "core/CVXModule.h"
#include "core/CVXModuleServices.h"

class CVXFileManager : public CVXModule, public CVXAvatarPathService {
    CVX_MODULE(CVXFileManager)

public:
    // Called exactly once: (false, the file's path) or (true, nothing).
    using FinishBlock = std::function<void(bool failed, std::optional<std::filesystem::path>)>;

    explicit CVXFileManager(const CVXModuleArgs& args);

    // Paths of a file of the account; nothing for a name that is not a safe
    // file name. The relative forms are relative to the Documents folder.
    std::optional<std::filesystem::path> audioPathForIdentifier(std::string_view name) const;
    std::optional<std::filesystem::path> relativeAudioPathForIdentifier(
        std::string_view name) const;
    std::optional<std::filesystem::path> imagePathForIdentifier(std::string_view name) const;
    std::optional<std::filesystem::path> relativeImagePathForIdentifier(
        std::string_view name) const;
    std::optional<std::filesystem::path> videoPathForIdentifier(std::string_view name) const;
    std::optional<std::filesystem::path> rawPathForIdentifier(std::string_view name) const;
    // The avatar file in the shared images: users, groups and public accounts
    // by the MD5 of their identifier, any other kind (a telephone number) by
    // the identifier itself when it is a safe file name.
    std::optional<std::filesystem::path> avatarPathForIdentifier(std::string_view identifier,
                                                                 CVXFourCC type) const override;

    // Answers at once on the caller's thread when the file was downloaded
    // before; otherwise downloads it and answers on the request channel's
    // delivery thread. A failed download leaves no file behind.
    void requestAudioForIdentifier(std::string_view identifier, FinishBlock finish);
    void requestImageForIdentifier(std::string_view identifier, FinishBlock finish);

private:
    std::optional<std::filesystem::path> p_path(CVXFourCC type, CVXFourCC mask,
                                                std::string_view name, bool inDocument) const;
    void p_request(std::optional<std::filesystem::path> path, std::string_view identifier,
                   FinishBlock finish);
};
