/*
 * Finds the application's resources and texts under one bundle folder. The folder path and the
 * text table share one mutex-guarded state; changing the path drops the table, and the next text
 * lookup builds it from the new folder. Resource and Info.plist lookups take a copy of the path
 * and touch the disk without holding the lock.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FilePaths.h"
#include "platform/foundation/PropertyList.h"

#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace platform::foundation {

namespace {

struct BundleState {
    std::mutex mutex;
    std::string path = CORVEX_DEFAULT_BUNDLE_DIR;
    // Unset means not loaded yet; an empty table counts as loaded, so a missing file is not tried
    // again until setBundlePath().
    std::optional<std::map<std::string, std::string, std::less<>>> strings;
};

BundleState& state() {
    static BundleState* s = new BundleState();  // outlives static destruction
    return *s;
}

// A missing or malformed file leaves the table empty: every key then reads as
// itself, which is what the screens show for a key without a text anyway.
std::map<std::string, std::string, std::less<>> loadStrings(const std::string& dir) {
    std::map<std::string, std::string, std::less<>> table;
    std::ifstream in(dir + "/Localizable.json", std::ios::binary);
    if (!in) {
        return table;
    }
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next check.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        return table;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.value().is_string()) {
            table.emplace(it.key(), it.value().get<std::string>());
        }
    }
    return table;
}

}  // namespace

std::string bundlePath() {
    std::lock_guard lock(state().mutex);
    return state().path;
}

void setBundlePath(std::string path) {
    std::lock_guard lock(state().mutex);
    state().path = std::move(path);
    state().strings.reset();
}

std::string localizedString(std::string_view key) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.strings) {
        // Loading under the lock makes concurrent first lookups wait for one read.
        s.strings = loadStrings(s.path);
    }
    auto it = s.strings->find(key);
    return it == s.strings->end() ? std::string(key) : it->second;
}

std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) {
    std::string file(name);
    if (!type.empty()) {
        file += "." + std::string(type);
    }
    if (name.empty() || !isSafeFileName(file)) {
        return std::nullopt;
    }
    std::filesystem::path root = bundlePath();
    // The first match wins, so a file at the top hides one of the same name in sounds/. The name
    // itself cannot carry a folder: isSafeFileName() refuses a slash.
    for (const char* folder : {"", "sounds", "images", "files"}) {
        auto candidate = root / folder / file;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

CVXValue infoDictionary() {
    auto value = propertyListWithContentsOfFile(std::filesystem::path(bundlePath()) / "Info.plist");
    return value && value->isMap() ? *value : CVXValue(CVXValue::Map{});
}

CVXValue objectForInfoDictionaryKey(std::string_view key) {
    return infoDictionary()[key];
}

}  // namespace platform::foundation
