// The keychain stand-in: generic-password items (service, account -> bytes)
// kept in one file of the application home that only the owner may read
// (mode 0600). Not encrypted at rest. Thread-safe; writes are atomic.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

class Keychain {
public:
    // The keychain of the current application home.
    static Keychain& standard();
    explicit Keychain(std::filesystem::path file);

    // Replaces any item of (service, account). Returns false when the item
    // could not be written.
    bool setItem(const std::string& service, const std::string& account, const std::string& data);
    std::optional<std::string> item(const std::string& service, const std::string& account);
    bool removeItem(const std::string& service, const std::string& account);
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace platform::foundation
