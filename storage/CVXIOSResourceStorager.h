// The resource file area: Documents/resources/user/<login name>/ and
// Documents/resources/shared/, each with audios, images, videos and raws.
// Thread-safe: paths are computed on the caller's thread, the per-path lock
// table lives on its own serial queue. Answers are plain values.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/CVXDispatch.h"
#include "core/CVXResourceStorager.h"

class CVXIOSResourceStorager : public CVXResourceStorager {
public:
    CVXIOSResourceStorager();

    [[nodiscard]] bool setStoragerIdentifier(std::optional<std::string> identifier) override;
    std::optional<std::string> storagerIdentifier() const override;
    std::optional<std::filesystem::path> pathForResourceType(CVXFourCC type, CVXFourCC mask,
                                                             bool inDocument) override;
    std::optional<std::filesystem::path> fileForName(std::optional<std::string_view> name,
                                                     CVXFourCC type, CVXFourCC mask) override;
    void executeUpdateFile(const std::filesystem::path& path,
                           const std::function<void()>& block) override;

private:
    // One lock per path, kept in the table while anybody holds or waits for it.
    struct PathLock {
        std::mutex mutex;
        size_t users = 0;
    };

    mutable std::mutex identifierMutex_;
    std::optional<std::string> storagerIdentifier_;
    const void* queueTag = &queueTag;
    CVXQueue storagerQueue;
    std::map<std::string, std::shared_ptr<PathLock>> lockers;
};
