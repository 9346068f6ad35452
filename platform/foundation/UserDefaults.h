// The user-defaults store: small values by key, kept as one JSON file under
// Library/Preferences/ of the application home. Thread-safe; every change is
// written through at once. Secrets do not belong here (see Keychain.h).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "value/CVXValue.h"

namespace platform::foundation {

class UserDefaults {
public:
    // The store of the current application home.
    static UserDefaults& standard();
    explicit UserDefaults(std::filesystem::path file);

    CVXValue objectForKey(const std::string& key);
    // A null value removes the key.
    void setObject(const std::string& key, CVXValue value);
    void removeObjectForKey(const std::string& key) { setObject(key, CVXValue()); }
    bool boolForKey(const std::string& key) { return objectForKey(key).toBool(); }
    // Reads the file again (another process or a test changed it).
    void reload();

private:
    void p_load();
    std::filesystem::path file_;
    std::mutex mutex_;
    CVXValue values_;
};

}  // namespace platform::foundation
