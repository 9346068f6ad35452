#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/CVXFourCC.h"
#include "value/CVXValue.h"

// Kinds of resource file, each with its own folder.
inline constexpr CVXFourCC kCVXResourceTypeAudio = CVXMakeFourCC("aud?");
inline constexpr CVXFourCC kCVXResourceTypeImage = CVXMakeFourCC("img?");
inline constexpr CVXFourCC kCVXResourceTypeVideo = CVXMakeFourCC("vid?");
inline constexpr CVXFourCC kCVXResourceTypeRaw = CVXMakeFourCC("raw?");
// Whose files: the logged-in account's, or those shared by every account.
inline constexpr CVXFourCC kCVXResourceMaskUser = CVXMakeFourCC("user");
inline constexpr CVXFourCC kCVXResourceMaskApp = CVXMakeFourCC("app?");

// The file area of media and avatars under the Documents folder: one part per
// account and one shared part.
class CVXResourceStorager : public CVXObject {
public:
    // The account whose folder the "user" mask names. Nothing clears it; a
    // name that is not a safe folder name (platform::foundation::isSafeFileName) is refused (answer
    // false) and clears it too, so no path of the previous account is answered for the new one.
    [[nodiscard]] virtual bool setStoragerIdentifier(std::optional<std::string> identifier) = 0;
    virtual std::optional<std::string> storagerIdentifier() const = 0;

    // The folder of a kind of resource: absolute under Documents (created when
    // missing) when `inDocument` is set, else relative to Documents. Nothing for
    // the "user" mask while no identifier is set.
    virtual std::optional<std::filesystem::path> pathForResourceType(CVXFourCC type, CVXFourCC mask,
                                                                     bool inDocument) = 0;
    // The absolute path of an existing file of that folder; nothing when the
    // file is absent or the name is not a safe file name.
    virtual std::optional<std::filesystem::path> fileForName(std::optional<std::string_view> name,
                                                             CVXFourCC type, CVXFourCC mask) = 0;
    // Runs the block while holding the lock of that path: blocks given for the
    // same path never overlap. The block must not update the same path again.
    virtual void executeUpdateFile(const std::filesystem::path& path,
                                   const std::function<void()>& block) = 0;
};
