/*
 * Serves reads from a value map in memory and writes the whole map back to its file on each set.
 * standard() finds the store by its preferences path, and constructing one loads its file. A
 * static lock guards the table of stores, while each store's own lock guards its map.
 */
#include "platform/foundation/UserDefaults.h"

#include <map>

#include "platform/foundation/FilePaths.h"
#include "platform/log/Log.h"

namespace platform::foundation {

UserDefaults& UserDefaults::standard() {
    // One store per application home; tests switch homes.
    static std::mutex mutex;
    // Never deleted, so references handed out by standard() stay valid until the process ends.
    static auto* stores = new std::map<std::filesystem::path, std::unique_ptr<UserDefaults>>();
    std::lock_guard lock(mutex);
    auto file = FilePaths::preferences() / "defaults.json";
    auto& slot = (*stores)[file];
    if (!slot) {
        slot = std::make_unique<UserDefaults>(file);
    }
    return *slot;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    p_load();
}

// Takes no lock itself: reload() already holds mutex_, which is not recursive.
void UserDefaults::p_load() {
    std::string text;
    // Emptied first, so a missing or damaged file leaves an empty store, not the values from
    // before a reload.
    values_ = CVXValue(CVXValue::Map{});
    if (!readFile(file_, text)) {
        return;
    }
    std::string error;
    auto parsed = CVXValue::parseJson(text, &error);
    if (parsed && parsed->isMap()) {
        values_ = *parsed;
    } else {
        // A damaged file must not take the application down; it is replaced
        // by the next write.
        platform::log::warn(platform::log::Platform,
                            "user defaults: ignoring unreadable " + file_.string());
    }
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    p_load();
}

CVXValue UserDefaults::objectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    return values_[key];
}

void UserDefaults::setObject(const std::string& key, CVXValue value) {
    std::lock_guard lock(mutex_);
    values_.set(key, std::move(value));
    std::error_code ec;
    // After a failed write the new value stays in memory, and the next successful set saves it
    // with the rest.
    if (!writeFileAtomically(file_, values_.toJsonText(), ec, 0600)) {
        platform::log::error(platform::log::Platform,
                             "user defaults: cannot write " + file_.string() + ": " + ec.message());
    }
}

}  // namespace platform::foundation
