/*
 * Each call of setItem, item or removeItem reads the whole file anew and works on the parsed JSON;
 * the two that change something write the whole document back. Nothing is cached between calls.
 * The object's mutex spans the read and the write, so threads sharing one object cannot lose each
 * other's changes, and standard() hands out one object per path to make them share it. Values pass
 * through toHex and fromHex because a JSON string must be valid UTF-8, while an item may hold
 * arbitrary bytes.
 */
#include "platform/foundation/Keychain.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/foundation/FilePaths.h"
#include "value/CVXValue.h"

namespace platform::foundation {

namespace {

// Items are stored as JSON: {"<service>": {"<account>": "<hex bytes>"}}.
std::string toHex(const std::string& data) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    // The unsigned type matters: a negative char would index before the table. Byte 0xAF gives 10
    // and 15, so "af".
    for (unsigned char c : data) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& text) {
    if (text.size() % 2) {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        // Only the lower-case digits toHex writes are accepted; one other character makes the
        // whole item unreadable.
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]);
        int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

nlohmann::json load(const std::filesystem::path& file) {
    std::string text;
    if (!readFile(file, text)) {
        return nlohmann::json::object();
    }
    auto j = CVXValue::parseJsonTree(text);
    // Callers index the result by key, so they must get an object.
    return j.is_object() ? j : nlohmann::json::object();
}

bool save(const std::filesystem::path& file, const nlohmann::json& j) {
    std::error_code ec;
    return writeFileAtomically(file, j.dump(), ec, 0600);
}

}  // namespace

Keychain& Keychain::standard() {
    static std::mutex mutex;
    // Never destroyed, so references handed out stay valid during process exit.
    static auto* chains = new std::map<std::filesystem::path, std::unique_ptr<Keychain>>();
    std::lock_guard lock(mutex);
    auto file = FilePaths::library() / "Keychains" / "keychain.json";
    auto& slot = (*chains)[file];
    if (!slot) {
        slot = std::make_unique<Keychain>(file);
    }
    return *slot;
}

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

bool Keychain::setItem(const std::string& service, const std::string& account,
                       const std::string& data) {
    std::lock_guard lock(mutex_);
    auto j = load(file_);
    // Indexing a missing service inserts null, which is replaced here like a value of the wrong
    // kind.
    if (!j[service].is_object()) {
        j[service] = nlohmann::json::object();
    }
    j[service][account] = toHex(data);
    return save(file_, j);
}

std::optional<std::string> Keychain::item(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    auto j = load(file_);
    auto s = j.find(service);
    if (s == j.end() || !s->is_object()) {
        return std::nullopt;
    }
    auto a = s->find(account);
    if (a == s->end() || !a->is_string()) {
        return std::nullopt;
    }
    return fromHex(a->get<std::string>());
}

bool Keychain::removeItem(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    auto j = load(file_);
    auto s = j.find(service);
    // An item that is not there counts as removed, and the file is left unwritten.
    if (s == j.end() || !s->is_object() || !s->contains(account)) {
        return true;
    }
    s->erase(account);
    return save(file_, j);
}

}  // namespace platform::foundation
