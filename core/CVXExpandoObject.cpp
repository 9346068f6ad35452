#include "core/CVXExpandoObject.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <typeinfo>
#include <vector>

namespace {

constexpr std::string_view kDatePrefix = "#date#";
// Marks a text that begins with one of the two prefixes, so that it reads
// back as the same text.
constexpr std::string_view kTextPrefix = "#text#";

const CVXValue kNull;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A text that would read back as a date or lose its marker is written with
// the text marker in front.
bool needsTextMarker(const std::string& s) {
    return !s.empty() && s[0] == '#' && (startsWith(s, kDatePrefix) || startsWith(s, kTextPrefix));
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

nlohmann::json storedValue(const CVXValue& v) {
    switch (v.type()) {
        case CVXValue::Type::String: {
            const std::string& s = *v.stringPtr();
            if (needsTextMarker(s)) {
                return std::string(kTextPrefix) + s;
            }
            return s;
        }
        case CVXValue::Type::Date:
            return CVXExpandoObject::dateText(*v.toDate());
        case CVXValue::Type::List: {
            nlohmann::json j = nlohmann::json::array();
            for (const auto& e : v.asList()) {
                j.push_back(storedValue(e));
            }
            return j;
        }
        case CVXValue::Type::Map:
            return CVXExpandoObject::storedJson(v.asMap());
        default:
            return v.toJson();
    }
}

// Written from the whole microseconds, not through a double and printf, so
// the text is exact and no locale can put a comma in it.
void appendDateText(std::string& out, CVXValue::Date date) {
    int64_t us = date.time_since_epoch().count();
    bool negative = us < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    out += kDatePrefix;
    if (negative) {
        out += '-';
    }
    char whole[24];
    out.append(whole, std::to_chars(whole, whole + sizeof whole, magnitude / 1000000).ptr);
    // Six decimals, leading zeros kept.
    char frac[7] = {'.', '0', '0', '0', '0', '0', '0'};
    uint64_t micro = magnitude % 1000000;
    for (int i = 6; i >= 1; --i, micro /= 10) {
        frac[i] = static_cast<char>('0' + micro % 10);
    }
    out.append(frac, sizeof frac);
}

// The stored form of a text that needs its marker and of a date; every
// other value is written in the plain form.
bool appendStoredScalar(std::string& out, const CVXValue& v) {
    if (const std::string* s = v.stringPtr(); s && needsTextMarker(*s)) {
        CVXValue::appendJsonString(out, *s, kTextPrefix);
        return true;
    }
    if (auto date = v.toDate()) {
        out += '"';
        appendDateText(out, *date);
        out += '"';
        return true;
    }
    return false;
}

// A stored text as the value it stands for: a marked text, a date, or the
// text itself.
CVXValue valueFromStoredText(std::string&& s) {
    if (!s.empty() && s[0] == '#') {
        if (startsWith(s, kTextPrefix)) {
            return std::string_view(s).substr(kTextPrefix.size());
        }
        if (auto d = CVXExpandoObject::dateFromText(s)) {
            return *d;
        }
    }
    return std::move(s);
}

CVXValue valueFromStored(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::string:
            return valueFromStoredText(std::string(j.get_ref<const std::string&>()));
        case nlohmann::json::value_t::array: {
            CVXValueList l;
            l.reserve(j.size());
            for (const auto& e : j) {
                l.push_back(valueFromStored(e));
            }
            return CVXValue(std::move(l));
        }
        case nlohmann::json::value_t::object:
            return CVXValue(CVXExpandoObject::mapFromStoredJson(j));
        default:
            return CVXValue::fromJson(j);
    }
}

// Reads stored JSON text straight into values in one pass, without a JSON
// tree in between: the same values as valueFromStored of the tree that a
// strict JSON parser builds (a later duplicate key wins), and the same texts
// refused (bad syntax, invalid UTF-8, lone surrogates, numbers that
// overflow). Containers are kept on a stack of their own, never by
// recursion, and nesting deeper than kMaxDepth is refused.
class StoredMapReader {
public:
    static constexpr size_t kMaxDepth = 512;

    using Take = std::function<bool(std::string_view, CVXValue&)>;

    StoredMapReader(std::string_view text, const Take* take)
        : p_(text.data()), end_(p_ + text.size()), take_(take) {}

    std::optional<CVXValueMap> read() {
        skipSpace();
        if (p_ == end_ || *p_ != '{') {
            return std::nullopt;
        }
        ++p_;
        if (!p_parse()) {
            return std::nullopt;
        }
        skipSpace();
        if (p_ != end_) {
            return std::nullopt;
        }
        return std::move(result_);
    }

private:
    struct Frame {
        bool isMap = true;
        CVXValueMap map;
        CVXValueList list;
        std::string key;
    };

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }
    bool literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }
    // The outermost object lives outside the stack: most texts never open another.
    Frame& top() { return nested_.empty() ? root_ : nested_.back(); }
    size_t depth() const { return nested_.size() + 1; }

    void put(CVXValue v) {
        Frame& frame = top();
        if (frame.isMap) {
            if (take_ && nested_.empty() && (*take_)(frame.key, v)) {
                return;
            }
            frame.map.insert_or_assign(std::move(frame.key), std::move(v));
        } else {
            frame.list.push_back(std::move(v));
        }
    }

    // After an opening bracket: reads up to the closing bracket of the
    // outermost object.
    bool p_parse() {
        for (;;) {
            Frame& frame = top();
            skipSpace();
            if (p_ == end_) {
                return false;
            }
            const char close = frame.isMap ? '}' : ']';
            const bool empty = frame.isMap ? frame.map.empty() : frame.list.empty();
            if (*p_ == close && empty && !expectValue_) {
                ++p_;
                if (!closeFrame()) {
                    return true;  // the outermost object ended
                }
            } else if (!p_value()) {
                return false;
            } else if (opened_) {
                continue;
            }
            // After a value: a comma and the next one, or the end of its
            // containers.
            for (;;) {
                skipSpace();
                if (p_ == end_) {
                    return false;
                }
                if (*p_ == ',') {
                    ++p_;
                    expectValue_ = true;
                    break;
                }
                if (*p_ != (top().isMap ? '}' : ']')) {
                    return false;
                }
                ++p_;
                if (!closeFrame()) {
                    return true;
                }
            }
        }
    }

    // A member's key and value, or an element; a container it opens becomes
    // the innermost frame, with opened_ set.
    bool p_value() {
        Frame& frame = top();
        opened_ = false;
        if (frame.isMap) {
            if (*p_ != '"' || !p_string(frame.key)) {
                return false;
            }
            skipSpace();
            if (p_ == end_ || *p_ != ':') {
                return false;
            }
            ++p_;
            skipSpace();
        }
        expectValue_ = false;
        if (p_ == end_) {
            return false;
        }
        switch (*p_) {
            case '{':
            case '[':
                if (depth() >= kMaxDepth) {
                    return false;
                }
                nested_.emplace_back().isMap = *p_++ == '{';
                opened_ = true;
                return true;
            case '"': {
                std::string text;
                if (!p_string(text)) {
                    return false;
                }
                put(valueFromStoredText(std::move(text)));
                break;
            }
            case 't':
                if (!literal("true")) {
                    return false;
                }
                put(true);
                break;
            case 'f':
                if (!literal("false")) {
                    return false;
                }
                put(false);
                break;
            case 'n':
                if (!literal("null")) {
                    return false;
                }
                put(CVXValue());
                break;
            default:
                return p_number();
        }
        return true;
    }

    // Ends the innermost container; false when it was the outermost object.
    bool closeFrame() {
        if (nested_.empty()) {
            result_ = std::move(root_.map);
            return false;
        }
        Frame frame = std::move(nested_.back());
        nested_.pop_back();
        put(frame.isMap ? CVXValue(std::move(frame.map)) : CVXValue(std::move(frame.list)));
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }
    bool p_hex4(uint32_t& out) {
        if (end_ - p_ < 4) {
            return false;
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hexDigit(*p_++);
            if (d < 0) {
                return false;
            }
            out = out << 4 | static_cast<uint32_t>(d);
        }
        return true;
    }
    static void appendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // The length of the well-formed UTF-8 sequence at p_, or 0.
    size_t utf8Length() const {
        auto byte = [this](ptrdiff_t i) {
            return p_ + i < end_ ? static_cast<unsigned char>(p_[i]) : 0u;
        };
        auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
        unsigned c = byte(0);
        if (in(c, 0xC2, 0xDF)) {
            return in(byte(1), 0x80, 0xBF) ? 2 : 0;
        }
        if (in(c, 0xE0, 0xEF)) {
            unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
            unsigned hi = c == 0xED ? 0x9F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (in(c, 0xF0, 0xF4)) {
            unsigned lo = c == 0xF0 ? 0x90 : 0x80;
            unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4
                                                                                             : 0;
        }
        return 0;
    }
    // At an opening quote: the unescaped text up to the closing one.
    bool p_string(std::string& out) {
        ++p_;
        out.clear();
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' &&
                   *p_ != '\\' && static_cast<unsigned char>(*p_) < 0x80) {
                ++p_;
            }
            out.append(run, p_);
            if (p_ == end_) {
                return false;
            }
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c >= 0x80) {
                size_t n = utf8Length();
                if (n == 0) {
                    return false;
                }
                out.append(p_, n);
                p_ += n;
                continue;
            }
            if (c != '\\') {
                return false;  // a control character
            }
            if (++p_ == end_) {
                return false;
            }
            switch (*p_++) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!p_hex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) {
                        return false;
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low = 0;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                            return false;
                        }
                        p_ += 2;
                        if (!p_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return false;
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, as a signed or unsigned
    // integer when it has neither fraction nor exponent and fits.
    bool p_number() {
        const char* start = p_;
        auto digits = [this] {
            const char* from = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            return p_ - from;
        };
        bool negative = p_ != end_ && *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || *p_ < '0' || *p_ > '9') {
            return false;
        }
        if (*p_ == '0') {
            ++p_;
        } else {
            digits();
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            integral = false;
            if (digits() == 0) {
                return false;
            }
        }
        bool negativeExponent = false;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integral = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                negativeExponent = *p_ == '-';
                ++p_;
            }
            if (digits() == 0) {
                return false;
            }
        }
        if (integral) {
            if (negative) {
                int64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    put(v);
                    return true;
                }
            } else {
                uint64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    v <= static_cast<uint64_t>(INT64_MAX) ? put(static_cast<int64_t>(v)) : put(v);
                    return true;
                }
            }
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, p_, d);
        if (ec == std::errc::result_out_of_range && negativeExponent) {
            d = negative ? -0.0 : 0.0;  // too small to hold: it reads as zero
        } else if (ec != std::errc() || ptr != p_ || !std::isfinite(d)) {
            return false;  // too large to hold
        }
        put(d);
        return true;
    }

    const char* p_;
    const char* end_;
    const Take* take_;
    Frame root_;
    std::vector<Frame> nested_;
    CVXValueMap result_;
    bool expectValue_ = false;
    bool opened_ = false;
};

}  // namespace

const CVXValue& CVXExpandoObject::objectForKeyedSubscript(std::string_view key) const {
    auto it = metadata_.find(key);
    return it == metadata_.end() ? kNull : it->second;
}

void CVXExpandoObject::setObject(CVXValue value, std::string_view key) {
    // One walk down the tree: the place found is the place to insert.
    auto it = metadata_.lower_bound(key);
    bool found = it != metadata_.end() && it->first == key;
    if (value.isNull()) {
        if (found) {
            metadata_.erase(it);
        }
    } else if (!found) {
        metadata_.emplace_hint(it, std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
}

std::string CVXExpandoObject::keyForProperty(std::string_view getterName) {
    std::string key(getterName);
    for (char& c : key) {
        c = asciiUpper(c);
    }
    return key;
}

std::optional<std::string> CVXExpandoObject::keyForSetter(std::string_view setterName) {
    if (!startsWith(setterName, "set") || setterName.size() < 5 || setterName.back() != ':') {
        return std::nullopt;
    }
    return keyForProperty(setterName.substr(3, setterName.size() - 4));
}

namespace {

// The key of a property name, upper-cased on the stack when the name is
// short (they all are): reading a record's fields allocates nothing.
class PropertyKey {
public:
    explicit PropertyKey(std::string_view name) {
        if (name.size() > sizeof buffer_) {
            long_ = CVXExpandoObject::keyForProperty(name);
            key_ = long_;
            return;
        }
        for (size_t i = 0; i < name.size(); ++i) {
            buffer_[i] = asciiUpper(name[i]);
        }
        key_ = std::string_view(buffer_, name.size());
    }
    PropertyKey(const PropertyKey&) = delete;
    PropertyKey& operator=(const PropertyKey&) = delete;
    std::string_view key() const { return key_; }

private:
    char buffer_[64];
    std::string long_;
    std::string_view key_;
};

}  // namespace

const CVXValue& CVXExpandoObject::property(std::string_view getterName) const {
    return objectForKeyedSubscript(PropertyKey(getterName).key());
}

void CVXExpandoObject::setProperty(std::string_view getterName, CVXValue value) {
    setObject(std::move(value), PropertyKey(getterName).key());
}

std::string CVXExpandoObject::metadataJSONString() const {
    std::string out;
    out.reserve(256);
    appendStoredJSONText(out, metadata_);
    return out;
}

std::string CVXExpandoObject::metadataJSONStringPretty() const {
    auto j = CVXValue::parseJsonTree(metadataJSONString());
    if (j.is_discarded()) {
        return metadataJSONString();
    }
    return j.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CVXExpandoObject::setMetadataWithJSONString(std::string_view text) {
    metadata_ = parseStoredText(text).value_or(CVXValueMap{});
}

std::shared_ptr<CVXExpandoObject> CVXExpandoObject::copy() const {
    auto c = std::make_shared<CVXExpandoObject>();
    c->metadata_ = metadata_;
    return c;
}

std::shared_ptr<CVXExpandoObject> CVXExpandoObject::decode(std::string_view archived) {
    auto c = std::make_shared<CVXExpandoObject>();
    c->CVXExpandoObject::setMetadataWithJSONString(archived);
    return c;
}

bool CVXExpandoObject::isEqual(const CVXExpandoObject& other) const {
    return typeid(*this) == typeid(other) && metadata_ == other.metadata_;
}

nlohmann::json CVXExpandoObject::storedJson(const CVXValueMap& map) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : map) {
        j[k] = storedValue(v);
    }
    return j;
}

// Keys in byte order, as the JSON library's object keeps them; an entry
// replaces the map's value of the same key and is written in plain form.
void CVXExpandoObject::appendStoredJSONText(std::string& out, const CVXValueMap& map,
                                            std::span<const JSONEntry> entries) {
    out += '{';
    auto it = map.begin();
    auto entry = entries.begin();
    bool first = true;
    while (it != map.end() || entry != entries.end()) {
        if (!first) {
            out += ',';
        }
        first = false;
        if (entry != entries.end() && (it == map.end() || entry->first <= it->first)) {
            if (it != map.end() && entry->first == it->first) {
                ++it;
            }
            CVXValue::appendJsonString(out, entry->first);
            out += ':';
            entry->second.appendJsonText(out);
            ++entry;
        } else {
            CVXValue::appendJsonString(out, it->first);
            out += ':';
            it->second.appendJsonText(out, appendStoredScalar);
            ++it;
        }
    }
    out += '}';
}

CVXValueMap CVXExpandoObject::mapFromStoredJson(const nlohmann::json& json) {
    CVXValueMap m;
    if (!json.is_object()) {
        return m;
    }
    for (auto it = json.begin(); it != json.end(); ++it) {
        m.emplace_hint(m.end(), it.key(), valueFromStored(it.value()));
    }
    return m;
}

std::optional<CVXValueMap> CVXExpandoObject::parseStoredText(std::string_view text) {
    return StoredMapReader(text, nullptr).read();
}

std::optional<CVXValueMap> CVXExpandoObject::parseStoredText(
    std::string_view text, const std::function<bool(std::string_view, CVXValue&)>& take) {
    return StoredMapReader(text, &take).read();
}

std::string CVXExpandoObject::dateText(CVXValue::Date date) {
    std::string text;
    appendDateText(text, date);
    return text;
}

std::optional<CVXValue::Date> CVXExpandoObject::dateFromText(std::string_view text) {
    if (!startsWith(text, kDatePrefix)) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(kDatePrefix.size());
    // The usual form "[-]seconds.micro", read exactly.
    {
        std::string_view s = rest;
        bool negative = !s.empty() && s[0] == '-';
        if (negative) {
            s.remove_prefix(1);
        }
        size_t dot = s.find('.');
        std::string_view whole = s.substr(0, dot);
        std::string_view frac =
            dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
        auto digitsOnly = [](std::string_view d) {
            return d.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!whole.empty() && whole.size() <= 12 && digitsOnly(whole) && digitsOnly(frac) &&
            (dot == std::string_view::npos || !frac.empty())) {
            int64_t seconds = 0;
            std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
            int64_t micro = 0;
            for (size_t i = 0; i < 6; ++i) {
                micro = micro * 10 + (i < frac.size() ? frac[i] - '0' : 0);
            }
            if (frac.size() > 6 && frac[6] >= '5') {
                ++micro;
            }
            int64_t total = seconds * 1000000 + micro;
            return CVXValue::Date(std::chrono::microseconds(negative ? -total : total));
        }
    }
    // Any other number (an exponent, say); a text that is no number stays text.
    double seconds = 0;
    auto res = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
    if (res.ec != std::errc() || res.ptr != rest.data() + rest.size() || !std::isfinite(seconds) ||
        std::fabs(seconds) > 1e13) {
        return std::nullopt;
    }
    return CVXValue::dateFromSeconds(seconds);
}
