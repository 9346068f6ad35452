/*
 * Measures text by running the line breaker and remembers the sizes in one process-wide map behind
 * a mutex. The key packs font size, weight, constraint and mode together with the text. The
 * breaking itself runs outside the mutex.
 */
#include "platform/graphics/TextMeasure.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/graphics/LineBreaker.h"

namespace platform::graphics {

namespace {

constexpr size_t kCacheLimit = 50000;

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, Size> sizes;
};

// Allocated once and never destroyed, so it can still be used while the process exits.
Cache& cache() {
    static Cache* c = new Cache();
    return *c;
}

void appendDouble(std::string& key, double v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    key.append(bytes, sizeof v);
}

// The fields before the text have a fixed length (three doubles and two characters), so no
// separator is needed. Raw bytes keep close sizes apart where printed digits might merge them.
std::string keyOf(std::string_view text, const Font& font, Size c, LineBreakMode mode) {
    std::string key;
    key.reserve(text.size() + 32);
    appendDouble(key, font.pointSize());
    appendDouble(key, c.width);
    appendDouble(key, c.height);
    key.push_back(font.isBold() ? 'b' : 'r');
    key.push_back(static_cast<char>('0' + static_cast<int>(mode)));
    key.append(text);
    return key;
}

// Rounds exactly as TextLayout does, so both report the same size for the same breaks.
Size layoutSize(std::string_view text, const Font& font, Size c, LineBreakMode mode) {
    BrokenText broken =
        breakLines(AttributedString(std::string(text)), font, c.width, mode, 0, c.height);
    // A small tolerance, so 63.9999 counts as 64.
    return {std::ceil(broken.width - 1e-3), std::ceil(broken.height - 1e-3)};
}

}  // namespace

Size measureText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
    if (text.empty()) {
        return {};
    }
    std::string key = keyOf(text, font, constraint, mode);
    auto& c = cache();
    {
        std::lock_guard guard(c.mutex);
        auto it = c.sizes.find(key);
        if (it != c.sizes.end()) {
            return it->second;
        }
    }
    Size size = layoutSize(text, font, constraint, mode);
    // Another thread may have stored the same key meanwhile; emplace then keeps that entry. A full
    // cache is emptied whole rather than trimmed.
    std::lock_guard guard(c.mutex);
    if (c.sizes.size() >= kCacheLimit) {
        c.sizes.clear();
    }
    c.sizes.emplace(std::move(key), size);
    return size;
}

void clearTextMeasureCache() {
    auto& c = cache();
    std::lock_guard guard(c.mutex);
    c.sizes.clear();
}

}  // namespace platform::graphics
