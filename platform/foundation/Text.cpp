#include "platform/foundation/Text.h"

#include <glib.h>
#include <pthread.h>
#include <sys/random.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform::foundation {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Walks the code points; ill-formed bytes count as one U+FFFD each.
template <class F>
void forEachCodePoint(std::string_view text, F f) {
    int32_t i = 0;
    int32_t n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (!f(c < 0 ? 0xFFFD : c, start, i)) {
            return;
        }
    }
}

// Building the transliterator loads rule tables (about 0.1 s): do it once and
// share it; its use is serialized because ICU does not promise that a
// transliterator may be used from several threads at once.
struct Latinizer {
    std::mutex mutex;
    std::unique_ptr<icu::Transliterator> translit;
};

Latinizer& latinizer() {
    static Latinizer* l = [] {
        auto* made = new Latinizer();  // outlives static destruction
        UErrorCode status = U_ZERO_ERROR;
        made->translit.reset(
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            made->translit.reset();
        }
        return made;
    }();
    return *l;
}

}  // namespace

bool wholeMatch(std::string_view pattern, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> re(
        icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !re) {
        return false;
    }
    icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(input, status));
    if (U_FAILURE(status) || !m) {
        return false;
    }
    bool matched = m->matches(status);
    return U_SUCCESS(status) && matched;
}

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::string pattern, std::unique_ptr<Compiled> compiled)
    : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {}

RegularExpression::~RegularExpression() = default;

std::shared_ptr<const RegularExpression> RegularExpression::create(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto compiled = std::make_unique<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled->pattern) {
        return nullptr;
    }
    return std::make_shared<RegularExpression>(std::string(pattern), std::move(compiled));
}

std::vector<std::pair<size_t, size_t>> RegularExpression::matchesInString(
    std::string_view text) const {
    std::vector<std::pair<size_t, size_t>> found;
    UErrorCode status = U_ZERO_ERROR;
    // Matching over the UTF-8 bytes themselves gives byte offsets.
    UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return found;
    }
    // A matcher per call: the compiled pattern is shared, matchers are not.
    std::unique_ptr<icu::RegexMatcher> m(compiled_->pattern->matcher(status));
    if (U_SUCCESS(status) && m) {
        m->reset(input);
        while (m->find(status) && U_SUCCESS(status)) {
            int64_t start = m->start64(status);
            int64_t end = m->end64(status);
            if (U_FAILURE(status)) {
                break;
            }
            found.emplace_back(static_cast<size_t>(start), static_cast<size_t>(end - start));
        }
    }
    utext_close(input);
    return found;
}

std::optional<TextMatch> findIgnoringCase(std::string_view text, std::string_view keyword) {
    // The keyword folded once; the text folded as it is walked, without
    // copies: searches run over tens of thousands of names.
    std::vector<UChar32> needle;
    forEachCodePoint(keyword, [&](UChar32 c, int32_t, int32_t) {
        needle.push_back(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        return true;
    });
    if (needle.empty()) {
        return std::nullopt;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    auto next = [&](int32_t& i) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        return c < 0 ? UChar32(0xFFFD) : c;
    };
    size_t utf16 = 0;
    for (int32_t start = 0; start < n;) {
        int32_t i = start;
        size_t matchedUnits = 0, k = 0;
        while (k < needle.size() && i < n) {
            UChar32 c = next(i);
            if (u_foldCase(c, U_FOLD_CASE_DEFAULT) != needle[k]) {
                break;
            }
            matchedUnits += U16_LENGTH(c);
            ++k;
        }
        if (k == needle.size()) {
            return TextMatch{size_t(start), size_t(i - start), utf16, matchedUnits};
        }
        int32_t after = start;
        utf16 += U16_LENGTH(next(after));
        start = after;
    }
    return std::nullopt;
}

void appendFoldedCase(std::string_view text, std::string& out) {
    // The walk's offsets are ICU's 32-bit ones: a longer text is folded as
    // far as they reach (no name comes near).
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < n;) {
        if (s[i] < 0x80) {  // ASCII folds within ASCII: only the capitals change
            const char c = static_cast<char>(s[i++]);
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, n, c);
        c = u_foldCase(c < 0 ? UChar32(0xFFFD) : c, U_FOLD_CASE_DEFAULT);
        // A scalar value (never a surrogate: U8_NEXT refuses those).
        uint8_t bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
}

bool isDecimalDigits(std::string_view text) {
    bool all = true;
    forEachCodePoint(text, [&](UChar32 c, int32_t, int32_t) {
        all = u_isdigit(c);
        return all;
    });
    return all;
}

std::string trimWhitespace(std::string_view text) {
    int32_t first = -1;
    int32_t last = 0;
    forEachCodePoint(text, [&](UChar32 c, int32_t start, int32_t end) {
        if (!u_isUWhiteSpace(c)) {
            if (first < 0) {
                first = start;
            }
            last = end;
        }
        return true;
    });
    return first < 0 ? std::string() : std::string(text.substr(first, last - first));
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    forEachCodePoint(text, [&](UChar32, int32_t, int32_t) {
        ++count;
        return true;
    });
    return count;
}

std::string characterPrefix(std::string_view text, size_t count) {
    size_t end = 0;
    size_t seen = 0;
    forEachCodePoint(text, [&](UChar32, int32_t, int32_t e) {
        if (seen == count) {
            return false;
        }
        ++seen;
        end = static_cast<size_t>(e);
        return true;
    });
    return std::string(text.substr(0, end));
}

std::string characterSuffix(std::string_view text, size_t count) {
    return std::string(text.substr(characterPrefix(text, count).size()));
}

std::string firstCharacter(std::string_view text) {
    return characterPrefix(text, 1);
}

std::string toUpper(std::string_view text) {
    return toUtf8(toUnicode(text).toUpper(icu::Locale::getRoot()));
}

std::string toLower(std::string_view text) {
    return toUtf8(toUnicode(text).toLower(icu::Locale::getRoot()));
}

std::string toLatin(std::string_view text) {
    auto& l = latinizer();
    icu::UnicodeString s = toUnicode(text);
    {
        std::lock_guard lock(l.mutex);
        if (!l.translit) {
            return {};
        }
        l.translit->transliterate(s);
    }
    return toUtf8(s);
}

std::string md5Hex(std::string_view bytes, bool uppercase) {
    // GLib's digest: the process maps GLib anyway, and no crypto library
    // need be loaded for a checksum.
    GChecksum* sum = g_checksum_new(G_CHECKSUM_MD5);
    if (!sum) {
        return {};
    }
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    guint8 digest[16];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    const char* digits = uppercase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (gsize i = 0; i < len; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

namespace {

// A forked child must not hand out the bytes its parent took: each fork
// starts a new generation, and a block of an older one is not used again.
std::atomic<unsigned> randomGeneration{0};

void newRandomGeneration() {
    randomGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Fills `out` from the kernel's random source, as the crypto library's own
// is seeded from. The bytes are taken in blocks, one system call for many
// identifiers (each thread has its own block); false when the source fails.
bool kernelRandomBytes(unsigned char* out, size_t size) {
    static const bool watchingForks = pthread_atfork(nullptr, nullptr, newRandomGeneration) == 0;
    struct Block {
        unsigned char bytes[512];
        size_t used = sizeof bytes;
        unsigned generation = 0;
    };
    thread_local Block block;
    unsigned generation = randomGeneration.load(std::memory_order_relaxed);
    if (!watchingForks || block.generation != generation) {
        block.used = sizeof block.bytes;
        block.generation = generation;
    }
    if (size > sizeof block.bytes - block.used) {
        size_t got = 0;
        while (got < sizeof block.bytes) {
            const ssize_t n = getrandom(block.bytes + got, sizeof block.bytes - got, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            got += static_cast<size_t>(n);
        }
        block.used = 0;
    }
    std::memcpy(out, block.bytes + block.used, size);
    // Bytes handed out are not kept.
    std::memset(block.bytes + block.used, 0, size);
    block.used += size;
    return true;
}

}  // namespace

std::string uuidText() {
    unsigned char b[16];
    if (!kernelRandomBytes(b, sizeof b)) {
        return {};
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += kDigits[b[i] >> 4];
        out += kDigits[b[i] & 15];
    }
    return out;
}

}  // namespace platform::foundation
