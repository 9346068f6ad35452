/*
 * Implements a variant value and its ways into and out of JSON. Typed reads convert between
 * numbers or answer with a fallback or a shared empty object, while lists and maps sit behind
 * shared pointers and are copied only when a shared one is changed. Writing goes through a library
 * tree or straight to text, with the same plain forms; reading goes through a tree or through
 * JSONReader, which fills values directly. The text writer, the reader and the release of nested
 * values keep explicit stacks, so deep nesting does not use up the call stack there.
 */
#include "value/CVXValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

// What the accessors and lookups answer by reference when the value holds
// something else or nothing is found. Made once and never destroyed: a pool
// thread still reading while the process exits never meets one half torn
// down (a destroyed variant's index sent a read to an unreachable branch).
template <class T>
const T& lasting() {
    // One object per type serves every miss, so no caller may change what it gets by reference.
    static const T* const made = new T();
    return *made;
}

constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes as one 24-bit number and writes it as four 6-bit indexes: 4D 61 6E gives 19,
// 22, 5 and 46, which is TWFu. One byte left over gives two characters and two pads (4D is TQ==),
// two give three and one (4D 61 is TWE=). Empty input gives an empty text.
std::string base64(const CVXValue::Bytes& in) {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        uint32_t n = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kBase64Chars[(n >> 18) & 63];
        out += kBase64Chars[(n >> 12) & 63];
        out += kBase64Chars[(n >> 6) & 63];
        out += kBase64Chars[n & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t n = in[i] << 16;
        out += kBase64Chars[(n >> 18) & 63];
        out += kBase64Chars[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t n = (in[i] << 16) | (in[i + 1] << 8);
        out += kBase64Chars[(n >> 18) & 63];
        out += kBase64Chars[(n >> 12) & 63];
        out += kBase64Chars[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Decimal text of a double that reads back to the same value, whatever the
// process locale says about decimal points.
std::string doubleText(double d) {
    char buf[64];
    // The shortest form of a double fits well within the buffer, so the result code is not looked
    // at. A whole number gets no point here: 1.0 gives "1", whereas appendDouble() writes 1.0.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// Without this handler dump() throws on text that is not valid UTF-8.
constexpr auto kReplaceInvalid = nlohmann::json::error_handler_t::replace;

// The order matters: appendJsonString() takes the greater of two forms as that of the joined text,
// so the worse case has to come later.
enum class TextForm { Verbatim, Escaped, NotUTF8 };

// Whether a text goes into JSON as it is, needs escapes, or is not
// well-formed UTF-8 (the forms the table of well-formed byte sequences
// allows: no overlong forms, no surrogates, nothing above U+10FFFF).
TextForm textForm(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    bool escaped = false;
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            escaped |= c < 0x20 || c == '"' || c == '\\';
            ++p;
            continue;
        }
        ptrdiff_t tail;
        // Only the second byte has a range that depends on the lead byte; later ones are 80 to BF.
        // ED A0 80 would be the surrogate U+D800, and the upper bound 9F after ED refuses it. C0
        // and C1 fit no branch, as they could only start overlong forms.
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            tail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            tail = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            tail = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return TextForm::NotUTF8;
        }
        // The lead byte counts in end - p, so a sequence of tail + 1 bytes needs end - p > tail.
        // This test comes first to keep p[1] within the text.
        if (end - p <= tail || p[1] < lo || p[1] > hi) {
            return TextForm::NotUTF8;
        }
        for (ptrdiff_t i = 2; i <= tail; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) {
                return TextForm::NotUTF8;
            }
        }
        p += tail + 1;
    }
    return escaped ? TextForm::Escaped : TextForm::Verbatim;
}

// JSON's two-character escapes: the letter after the backslash and the
// character it stands for.
constexpr std::pair<char, char> kShortEscapes[] = {
    {'"', '"'}, {'\\', '\\'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};

// The letter that escapes a character, or 0 when it has none.
char shortEscapeLetter(char c) {
    // A slash is not in the table, so writing leaves it bare; the reader accepts its escaped form
    // in a step of its own.
    for (auto [letter, escaped] : kShortEscapes) {
        if (escaped == c) {
            return letter;
        }
    }
    return 0;
}

// Escapes a well-formed UTF-8 text the way the JSON library does when it
// keeps non-ASCII characters as they are.
void appendEscaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    // run marks the start of the stretch not yet copied, so plain characters go out in one piece.
    // For a"b the quote at 1 copies [0, 1), adds a backslash and the quote, and sets run to 2; the
    // last append then copies the b.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(s.data() + run, i - run);
        run = i + 1;
        out += '\\';
        if (char letter = shortEscapeLetter(static_cast<char>(c))) {
            out += letter;
        } else {
            // Only characters below 20 hex without a short escape get here, so the first two
            // digits are fixed zeros: 1F ends in 001f.
            char u[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(u, sizeof u);
        }
    }
    out.append(s.data() + run, s.size() - run);
}

template <class Int>
void appendInteger(std::string& out, Int i) {
    // The longest texts, INT64_MIN with its sign and UINT64_MAX, take 20 characters.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, res.ptr);
}

// The library's own shortest round-trip form, the one its dump writes; a
// value JSON cannot hold is null, as toJson() makes it.
void appendDouble(std::string& out, double d) {
    // Tested first, as the library's routine takes finite numbers only.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    // A whole number keeps a fraction, 1.0 and not 1, so it reads back as a double and not as an
    // integer.
    out.append(buf, nlohmann::detail::to_chars(buf, buf + sizeof buf, d));
}

// A scalar in the plain form of toJson(); lists and maps are the caller's.
void appendPlainScalar(std::string& out, const CVXValue& v) {
    switch (v.type()) {
        case CVXValue::Type::Bool:
            out += v.toBool() ? "true" : "false";
            return;
        case CVXValue::Type::Int:
            appendInteger(out, v.toInt64());
            return;
        case CVXValue::Type::UInt:
            appendInteger(out, v.toUInt64());
            return;
        case CVXValue::Type::Double:
            appendDouble(out, v.toDouble());
            return;
        case CVXValue::Type::String:
            CVXValue::appendJsonString(out, *v.stringPtr());
            return;
        case CVXValue::Type::Date:
            appendDouble(out, CVXValue::secondsFromDate(*v.toDate()));
            return;
        case CVXValue::Type::Bytes:
            // The base64 alphabet holds nothing that JSON must escape, so the quotes go round it
            // directly.
            out += '"';
            out += base64(v.bytes());
            out += '"';
            return;
        // Null and objects land here. A list or map would come out as null too, so the caller has
        // to handle those before it calls.
        default:
            out += "null";
            return;
    }
}

// Whether well-formed JSON text nests lists and maps deeper than `limit`.
// Brackets inside strings do not count; for text that is not well formed
// the answer does not matter, as the parser refuses it anyway.
bool nestedDeeperThan(std::string_view text, size_t limit) {
    // With a limit of 2, [[1]] passes, while the third bracket of [[[1]]] brings depth to 3 and
    // ends the scan at once.
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so that an escaped quote does not end the
                // string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) {
                    return true;
                }
                break;
            case ']':
            case '}':
                // A stray closing bracket would otherwise wrap the unsigned depth round to its
                // largest value.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

bool CVXValue::isNumber() const {
    auto t = type();
    return t == Type::Int || t == Type::UInt || t == Type::Double;
}

// A number other than zero is true, NaN included, since it compares unequal to 0. Strings are not
// read: even "1" gives the fallback.
bool CVXValue::toBool(bool fallback) const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_);
        case Type::Int:
            return std::get<int64_t>(v_) != 0;
        case Type::UInt:
            return std::get<uint64_t>(v_) != 0;
        case Type::Double:
            return std::get<double>(v_) != 0;
        default:
            return fallback;
    }
}

// A double is cut towards zero (-2.7 gives -2) and held within the range. A UInt above INT64_MAX
// keeps its bits and so reads as negative: UINT64_MAX gives -1.
int64_t CVXValue::toInt64(int64_t fallback) const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Int:
            return std::get<int64_t>(v_);
        case Type::UInt:
            return static_cast<int64_t>(std::get<uint64_t>(v_));
        case Type::Double: {
            double d = std::get<double>(v_);
            if (std::isnan(d)) {
                return fallback;
            }
            // The bound is 2^63 itself: INT64_MAX has no exact double, and casting 2^63 to int64_t
            // would be undefined.
            if (d >= 9.2233720368547758e18) {
                return INT64_MAX;
            }
            if (d <= -9.2233720368547758e18) {
                return INT64_MIN;
            }
            return static_cast<int64_t>(d);
        }
        default:
            return fallback;
    }
}

// A negative Int keeps its bits, so -1 gives UINT64_MAX. A negative double ends the same way after
// being cut: -1.5 becomes -1 first.
uint64_t CVXValue::toUInt64(uint64_t fallback) const {
    switch (type()) {
        case Type::UInt:
            return std::get<uint64_t>(v_);
        case Type::Double: {
            double d = std::get<double>(v_);
            if (std::isnan(d)) {
                return fallback;
            }
            // This is 2^64, the first value that no longer fits.
            if (d >= 1.8446744073709552e19) {
                return UINT64_MAX;
            }
            if (d <= 0) {
                // Through the saturating signed form: a cast of a double
                // below INT64_MIN is undefined.
                return static_cast<uint64_t>(toInt64(fallback));
            }
            return static_cast<uint64_t>(d);
        }
        case Type::Bool:
        case Type::Int:
            return static_cast<uint64_t>(toInt64());
        default:
            return fallback;
    }
}

// Integers beyond 2^53 may be rounded to a neighbouring double.
double CVXValue::toDouble(double fallback) const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Int:
            return static_cast<double>(std::get<int64_t>(v_));
        case Type::UInt:
            return static_cast<double>(std::get<uint64_t>(v_));
        case Type::Double:
            return std::get<double>(v_);
        default:
            return fallback;
    }
}

// Booleans are written as 1 and 0, not as words. Dates, bytes, lists, maps, objects and null give
// the fallback.
std::string CVXValue::toString(std::string_view fallback) const {
    switch (type()) {
        case Type::String:
            return std::get<std::string>(v_);
        case Type::Bool:
            return std::get<bool>(v_) ? "1" : "0";
        case Type::Int:
            return std::to_string(std::get<int64_t>(v_));
        case Type::UInt:
            return std::to_string(std::get<uint64_t>(v_));
        case Type::Double:
            return doubleText(std::get<double>(v_));
        default:
            return std::string(fallback);
    }
}

std::optional<CVXValue::Date> CVXValue::toDate() const {
    if (auto d = std::get_if<Date>(&v_)) {
        return *d;
    }
    return std::nullopt;
}

// The reference lasts only as long as the storage this value shares; without bytes it is the
// lasting empty one. The pointer is followed unchecked, so a value of this type must not hold a
// null pointer. The same goes for asList() and asMap().
const CVXValue::Bytes& CVXValue::bytes() const {
    auto p = std::get_if<std::shared_ptr<const Bytes>>(&v_);
    return p ? **p : lasting<CVXValue::Bytes>();
}

const CVXValue::List& CVXValue::asList() const {
    auto p = std::get_if<std::shared_ptr<const List>>(&v_);
    return p ? **p : lasting<CVXValue::List>();
}

const CVXValue::Map& CVXValue::asMap() const {
    auto p = std::get_if<std::shared_ptr<const Map>>(&v_);
    return p ? **p : lasting<CVXValue::Map>();
}

std::shared_ptr<CVXObject> CVXValue::object() const {
    auto p = std::get_if<std::shared_ptr<CVXObject>>(&v_);
    return p ? *p : nullptr;
}

// Lists and maps are made as mutable objects and shared as const ones, so
// their sole owner may change them in place.
CVXValue::List& CVXValue::mutableList() {
    if (isNull()) {
        v_ = std::shared_ptr<const List>(std::make_shared<List>());
    }
    auto& p = std::get<std::shared_ptr<const List>>(v_);
    // With a second owner the outer list is copied and only this value moves to the copy, so the
    // other keeps what it had. References taken earlier from asList() still point into the old
    // list.
    if (p.use_count() > 1) {
        p = std::make_shared<List>(*p);
    }
    return const_cast<List&>(*p);
}

// Works as mutableList() does; set() and erase() check the type before they get here.
CVXValue::Map& CVXValue::mutableMap() {
    if (isNull()) {
        v_ = std::shared_ptr<const Map>(std::make_shared<Map>());
    }
    auto& p = std::get<std::shared_ptr<const Map>>(v_);
    if (p.use_count() > 1) {
        p = std::make_shared<Map>(*p);
    }
    return const_cast<Map&>(*p);
}

bool CVXValue::soleOwner() const {
    if (auto l = std::get_if<std::shared_ptr<const List>>(&v_)) {
        // The null test covers a moved-from value, whose variant still names the list type but
        // holds no pointer.
        return *l && l->use_count() == 1;
    }
    if (auto m = std::get_if<std::shared_ptr<const Map>>(&v_)) {
        return *m && m->use_count() == 1;
    }
    return false;
}

void CVXValue::releaseNested() noexcept {
    // Children that are the sole owners of lists or maps move to a heap stack
    // before anything is destroyed; each is emptied the same way when its turn
    // comes, so no destructor ever meets a nested child.
    std::vector<CVXValue> pending;
    auto detachChildren = [&pending](CVXValue& v) {
        auto detach = [&pending](CVXValue& child) {
            // Other children can stay where they are: destroying a scalar, or one of several
            // owners of a list, does not descend into nested values.
            if (child.ownsNestedStorage()) {
                pending.push_back(std::move(child));
                // A moved-from variant keeps its list or map type with an empty pointer, which
                // asList() or asMap() would follow. Null leaves the child plain to destroy.
                child.v_ = std::monostate();
            }
        };
        if (!v.ownsNestedStorage()) {
            return;
        }
        if (v.isList()) {
            for (auto& child : const_cast<List&>(v.asList())) {
                detach(child);
            }
        } else {
            for (auto& entry : const_cast<Map&>(v.asMap())) {
                detach(entry.second);
            }
        }
    };
    detachChildren(*this);
    // For [[[1]]] the outer list hands over [[1]], whose turn then hands over [1]. Each container
    // is destroyed at the end of its own turn with its nested children already gone.
    while (!pending.empty()) {
        CVXValue next = std::move(pending.back());
        pending.back().v_ = std::monostate();
        pending.pop_back();
        detachChildren(next);
    }
}

// A missing key and a value that is no map both give the lasting null, so lookups can be chained
// without tests in between.
const CVXValue& CVXValue::operator[](std::string_view key) const {
    const Map& m = asMap();
    auto it = m.find(key);
    return it == m.end() ? lasting<CVXValue>() : it->second;
}

// Tells a member that holds null from one that is missing, which operator[] cannot: after
// fromJson() of {"a":null} both "a" and "b" look null, but only "a" is contained.
bool CVXValue::contains(std::string_view key) const {
    const Map& m = asMap();
    return m.find(key) != m.end();
}

// Does nothing on a value that is neither null nor a map. A null argument removes the key, and as
// that goes through erase(), it does not turn a null holder into an empty map.
void CVXValue::set(std::string_view key, CVXValue value) {
    if (!isNull() && !isMap()) {
        return;
    }
    if (value.isNull()) {
        erase(key);
        return;
    }
    Map& m = mutableMap();
    auto it = m.find(key);
    if (it == m.end()) {
        m.emplace(std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
}

void CVXValue::erase(std::string_view key) {
    // The key is looked for before mutableMap() is called, so that a missing one does not cause a
    // copy of a shared map.
    if (!isMap() || !contains(key)) {
        return;
    }
    Map& m = mutableMap();
    // Searched again, since mutableMap() may have put a copy with its own entries in place.
    m.erase(m.find(key));
}

const CVXValue& CVXValue::operator[](size_t index) const {
    const List& l = asList();
    return index < l.size() ? l[index] : lasting<CVXValue>();
}

// Unlike set(), this stores a null as an element. On a value that is neither null nor a list it
// does nothing.
void CVXValue::push_back(CVXValue value) {
    if (!isNull() && !isList()) {
        return;
    }
    mutableList().push_back(std::move(value));
}

size_t CVXValue::size() const {
    if (isList()) {
        return asList().size();
    }
    if (isMap()) {
        return asMap().size();
    }
    // Strings and bytes also count as 0; only lists and maps have a size here.
    return 0;
}

// Numbers compare by value across their types, so Int 1 equals Double 1.0, but Bool is no number
// and true does not equal 1. Lists and maps compare by content, objects by identity.
bool operator==(const CVXValue& a, const CVXValue& b) {
    using T = CVXValue::Type;
    if (a.isNumber() && b.isNumber()) {
        if (a.type() == T::Double || b.type() == T::Double) {
            // An integer side is rounded to a double, so Int 2^53 + 1 equals Double 2^53. NaN
            // equals nothing, itself included.
            return a.toDouble() == b.toDouble();
        }
        if (a.type() == b.type()) {
            return a.type() == T::Int ? a.toInt64() == b.toInt64() : a.toUInt64() == b.toUInt64();
        }
        // One signed, one unsigned: equal only when both are non-negative.
        const CVXValue& s = a.type() == T::Int ? a : b;
        const CVXValue& u = a.type() == T::Int ? b : a;
        // Without the sign test, Int -1 would be cast to UINT64_MAX and match it.
        return s.toInt64() >= 0 && static_cast<uint64_t>(s.toInt64()) == u.toUInt64();
    }
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
        case T::Null:
            return true;
        case T::Bool:
            return a.toBool() == b.toBool();
        case T::String:
            return *a.stringPtr() == *b.stringPtr();
        case T::Date:
            return *a.toDate() == *b.toDate();
        case T::Bytes:
            return a.bytes() == b.bytes();
        case T::List:
            return a.asList() == b.asList();
        case T::Map:
            return a.asMap() == b.asMap();
        case T::Object:
            return a.object() == b.object();
        default:
            return false;
    }
}

// Rounds to the nearest microsecond instead of cutting, since the product can land just under a
// whole number. 1.5 gives 1500000.
CVXValue::Date CVXValue::dateFromSeconds(double secondsSince1970) {
    return Date(
        std::chrono::microseconds(static_cast<int64_t>(std::llround(secondsSince1970 * 1e6))));
}

double CVXValue::secondsFromDate(Date d) {
    return static_cast<double>(d.time_since_epoch().count()) / 1e6;
}

// Recurses once per level, unlike appendJsonText(). Objects and non-finite doubles become null,
// dates become seconds and bytes become base64 text, so fromJson() does not bring those types
// back.
nlohmann::json CVXValue::toJson() const {
    switch (type()) {
        case Type::Null:
        case Type::Object:
            return nullptr;
        case Type::Bool:
            return std::get<bool>(v_);
        case Type::Int:
            return std::get<int64_t>(v_);
        case Type::UInt:
            return std::get<uint64_t>(v_);
        case Type::Double: {
            double d = std::get<double>(v_);
            return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
        }
        case Type::String:
            return std::get<std::string>(v_);
        case Type::Date:
            return secondsFromDate(std::get<Date>(v_));
        case Type::Bytes:
            return base64(bytes());
        case Type::List: {
            nlohmann::json j = nlohmann::json::array();
            for (const auto& e : asList()) {
                j.push_back(e.toJson());
            }
            return j;
        }
        case Type::Map: {
            nlohmann::json j = nlohmann::json::object();
            for (const auto& [k, e] : asMap()) {
                j[k] = e.toJson();
            }
            return j;
        }
    }
    return nullptr;
}

// Recurses once per level of the tree; parseJsonTree() limits that depth for the trees it makes.
// Null, binary and discarded nodes give a null value.
CVXValue CVXValue::fromJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean:
            return j.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return j.get<int64_t>();
        case nlohmann::json::value_t::number_unsigned: {
            // Non-negative integers read as signed when they fit, so that a
            // number read back equals the signed number that was written.
            uint64_t u = j.get<uint64_t>();
            // 5 becomes Int 5, while 2^63, one above INT64_MAX, stays UInt.
            if (u <= static_cast<uint64_t>(INT64_MAX)) {
                return static_cast<int64_t>(u);
            }
            return u;
        }
        case nlohmann::json::value_t::number_float:
            return j.get<double>();
        case nlohmann::json::value_t::string:
            return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            List l;
            l.reserve(j.size());
            for (const auto& e : j) {
                l.push_back(fromJson(e));
            }
            return CVXValue(std::move(l));
        }
        case nlohmann::json::value_t::object: {
            Map m;
            for (auto it = j.begin(); it != j.end(); ++it) {
                m.emplace(it.key(), fromJson(it.value()));
            }
            return CVXValue(std::move(m));
        }
        default:
            return CVXValue();
    }
}

std::string CVXValue::toJsonText() const {
    std::string out;
    appendJsonText(out);
    return out;
}

void CVXValue::appendJsonString(std::string& out, std::string_view text, std::string_view prefix) {
    // The two parts are judged apart, so a character split across the seam makes both NotUTF8.
    // They are joined before the library sees them, so C3 at the end of the prefix and A9 at the
    // start of the text still come out as one character.
    TextForm form = prefix.empty() ? textForm(text) : std::max(textForm(prefix), textForm(text));
    if (form == TextForm::NotUTF8) {
        // The library replaces the bad bytes; its way is the one to match.
        std::string whole(prefix);
        whole += text;
        out += nlohmann::json(std::move(whole)).dump(-1, ' ', false, kReplaceInvalid);
        return;
    }
    out += '"';
    if (form == TextForm::Verbatim) {
        out += prefix;
        out += text;
    } else {
        appendEscaped(out, prefix);
        appendEscaped(out, text);
    }
    out += '"';
}

void CVXValue::appendJsonText(std::string& out, JSONScalarWriter scalarWriter) const {
    // An explicit stack of the lists and maps being written, each with the
    // place of its next child.
    struct Open {
        const CVXValue* container;
        size_t index;
        Map::const_iterator entry;
    };
    std::vector<Open> open;
    // Each turn writes v, then the inner loop finds the next value: a further child of the top
    // container or, when none is left, its closing bracket and a step back to its parent. For
    // [1,{"a":2}] it writes [ and 1, then the comma and {, then "a": and 2, and last } and ] in
    // one run of the inner loop. An empty stack leaves v null and ends the work.
    const CVXValue* v = this;
    while (v) {
        if (v->isList()) {
            out += '[';
            open.push_back({v, 0, {}});
        } else if (v->isMap()) {
            out += '{';
            open.push_back({v, 0, v->asMap().begin()});
        } else if (!scalarWriter || !scalarWriter(out, *v)) {
            appendPlainScalar(out, *v);
        }
        v = nullptr;
        while (!v && !open.empty()) {
            Open& top = open.back();
            if (top.container->isList()) {
                const List& list = top.container->asList();
                if (top.index < list.size()) {
                    if (top.index > 0) {
                        out += ',';
                    }
                    // The index moves on before the child is written, so the container resumes
                    // behind it once the child's own containers have closed.
                    v = &list[top.index++];
                    continue;
                }
                out += ']';
            } else {
                const Map& map = top.container->asMap();
                if (top.entry != map.end()) {
                    if (top.entry != map.begin()) {
                        out += ',';
                    }
                    appendJsonString(out, top.entry->first);
                    out += ':';
                    v = &top.entry->second;
                    ++top.entry;
                    continue;
                }
                out += '}';
            }
            open.pop_back();
        }
    }
}

nlohmann::json CVXValue::parseJsonTree(std::string_view text, std::string* error) {
    // Checked before parsing, so that no tree deeper than the limit is built for recursive readers
    // such as fromJson().
    if (nestedDeeperThan(text, kMaxJSONDepth)) {
        if (error) {
            *error = "JSON text nested deeper than " + std::to_string(kMaxJSONDepth) + " levels";
        }
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // With exceptions off, bad text gives a discarded value, so callers have to test
    // is_discarded(). That is not the same as a JSON null, which is a valid result.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() && error) {
        *error = "malformed JSON text";
    }
    return j;
}

namespace {

// Reads JSON text straight into values in one pass, without a tree in
// between: the values a strict JSON parser's tree gives (a later duplicate
// key wins; integers that fit are signed, larger ones unsigned, others
// doubles), and the same texts refused (bad syntax, invalid UTF-8, lone
// surrogates, numbers that overflow). Containers are kept on a stack of
// their own, never by recursion, and nesting deeper than kMaxJSONDepth is
// refused.
class JSONReader {
public:
    // The text is only viewed and the reading only referred to, so both must outlive the reader.
    JSONReader(std::string_view text, const CVXValue::JSONReading& reading)
        : p_(text.data()), end_(p_ + text.size()), reading_(reading) {
        // A byte-order mark in front is no part of the value.
        if (text.starts_with("\xEF\xBB\xBF")) {
            p_ += 3;
        }
    }

    // Any one value.
    std::optional<CVXValue> readValue(std::string* error) {
        skipSpace();
        if (!p_document()) {
            return fail(error);
        }
        return std::move(value_);
    }
    // One object, its members.
    std::optional<CVXValue::Map> readObject(std::string* error) {
        skipSpace();
        if (p_ == end_ || *p_ != '{') {
            return fail(error);
        }
        // This changes two steps: openMap() keeps the outermost object a plain map, and
        // closeFrame() leaves it in object_ in place of value_.
        objectOnly_ = true;
        if (!p_document()) {
            return fail(error);
        }
        return std::move(object_);
    }

private:
    // One container still open. A list clears isMap; an object's frame leaves it set, since its
    // syntax is that of a map. members counts what was read and not what was stored, as the take
    // callback, an object or a repeated key can leave the map smaller.
    struct Frame {
        bool isMap = true;
        size_t members = 0;
        CVXValue::Map map;
        CVXValue::List list;
        std::string key;
        // An object chosen by the reading's object reader takes the members.
        std::shared_ptr<CVXObject> object;
    };

    std::nullopt_t fail(std::string* error) const {
        if (error) {
            *error = tooDeep_ ? "JSON text nested deeper than " +
                                    std::to_string(CVXValue::kMaxJSONDepth) + " levels"
                              : "malformed JSON text";
        }
        return std::nullopt;
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }
    bool literal(std::string_view word) {
        // Only the word itself is matched. A tail, as in nullx, is refused by the caller's next
        // look for a comma, a bracket or the end.
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // The whole text: one value and nothing after it but white space.
    bool p_document() {
        if (p_ == end_) {
            return false;
        }
        if (!p_value()) {
            return false;
        }
        // A scalar is complete by now, but a container has only been opened, and p_containers()
        // reads the rest of it.
        if (!frames_.empty() && !p_containers()) {
            return false;
        }
        skipSpace();
        return p_ == end_;
    }

    // Hands a finished value to the innermost open container, or makes it the result when none is
    // open. Members go to the callbacks as they are read, so a text refused further on may already
    // have passed some of them on.
    void put(CVXValue v) {
        if (frames_.empty()) {
            value_ = std::move(v);
            return;
        }
        Frame& frame = frames_.back();
        ++frame.members;
        if (frame.object) {
            reading_.objects->member(*frame.object, frame.key, std::move(v));
        } else if (frame.isMap) {
            // Asked for members of the outermost map only; a true answer means the member was
            // taken and is not stored. The key and value are moved only afterwards, since a
            // declined member still has to be stored.
            if (reading_.take && frames_.size() == 1 && (*reading_.take)(frame.key, v)) {
                return;
            }
            // Plain emplace would keep the first of two equal keys instead of the last.
            frame.map.insert_or_assign(std::move(frame.key), std::move(v));
        } else {
            frame.list.push_back(std::move(v));
        }
    }

    // Inside the containers opened so far: reads up to the closing bracket
    // of the outermost one.
    bool p_containers() {
        for (;;) {
            // Opening a container can move the vector's contents, so this reference must not be
            // used after p_member().
            Frame& frame = frames_.back();
            skipSpace();
            if (p_ == end_) {
                return false;
            }
            const char close = frame.isMap ? '}' : ']';
            // This is an empty container. In [1,] the bracket follows a comma, so it goes to
            // p_member() instead and is refused there.
            if (*p_ == close && frame.members == 0 && !expectValue_) {
                ++p_;
                if (!closeFrame()) {
                    return true;  // the outermost container ended
                }
            } else if (!p_member()) {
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
                if (*p_ != (frames_.back().isMap ? '}' : ']')) {
                    return false;
                }
                ++p_;
                // Closing an inner container completes a value of its parent, so the loop goes on
                // to look for a comma or bracket there. The two brackets that end [[1]] take two
                // turns.
                if (!closeFrame()) {
                    return true;
                }
            }
        }
    }

    // A member's key and value, or an element.
    bool p_member() {
        Frame& frame = frames_.back();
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
        // Cleared before the value is read, so that in [1,[]] the inner list may close at once
        // although a comma came before it.
        expectValue_ = false;
        return p_ != end_ && p_value();
    }

    // A value at p_; a container it opens becomes the innermost frame, with
    // opened_ set.
    bool p_value() {
        opened_ = false;
        switch (*p_) {
            case '{':
            case '[':
                // frames_ holds the levels already open, so exactly kMaxJSONDepth levels pass, the
                // same bound that nestedDeeperThan() keeps.
                if (frames_.size() >= CVXValue::kMaxJSONDepth) {
                    tooDeep_ = true;
                    return false;
                }
                if (*p_++ == '{') {
                    openMap();
                } else {
                    frames_.emplace_back().isMap = false;
                }
                opened_ = true;
                return true;
            case '"': {
                std::string text;
                if (!p_string(text)) {
                    return false;
                }
                // Keys do not come this way, so readText sees string values only.
                put(reading_.readText ? reading_.readText(std::move(text))
                                      : CVXValue(std::move(text)));
                return true;
            }
            case 't':
                if (!literal("true")) {
                    return false;
                }
                put(true);
                return true;
            case 'f':
                if (!literal("false")) {
                    return false;
                }
                put(false);
                return true;
            case 'n':
                if (!literal("null")) {
                    return false;
                }
                put(CVXValue());
                return true;
            default:
                return p_number();
        }
    }

    // A map frame, or an object of the reading's choice for it.
    void openMap() {
        std::shared_ptr<CVXObject> object;
        // The one object parseJsonObject reads is always its map.
        if (reading_.objects && !(objectOnly_ && frames_.empty())) {
            // The path is the keys of the open maps, outermost first; lists add nothing, so the
            // innermost object of {"a":[{"b":{}}]} gets a, b. It holds views into the frames,
            // which is why beginObject() is called before emplace_back(), which may move the keys.
            path_.clear();
            for (const Frame& f : frames_) {
                if (f.isMap) {
                    path_.push_back(f.key);
                }
            }
            object = reading_.objects->beginObject(path_);
        }
        Frame& frame = frames_.emplace_back();
        frame.object = std::move(object);
    }

    // Ends the innermost container; false when it was the outermost one.
    bool closeFrame() {
        // Taken off the stack before put(), so that the finished value goes to its parent and not
        // to its own frame.
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.object) {
            put(CVXValue(std::move(frame.object)));
            return !frames_.empty();
        }
        if (frames_.empty() && objectOnly_) {
            object_ = std::move(frame.map);
        } else {
            put(frame.isMap ? CVXValue(std::move(frame.map)) : CVXValue(std::move(frame.list)));
        }
        return !frames_.empty();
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
            // Each digit pushes the earlier ones up by four bits, so 00e9 gives E9.
            out = out << 4 | static_cast<uint32_t>(d);
        }
        return true;
    }
    static void appendUtf8(std::string& out, uint32_t cp) {
        // Spreads the bits over one to four bytes: E9 is above 7F, so C0 | 3 and 80 | 29 give C3
        // A9. Surrogates are not tested for here; p_string() refuses or joins them first.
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
            // Bytes past the end read as 0, which lies in none of the ranges, so a sequence cut
            // short fails without a length test.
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
        // A key is read into its frame's own string, which may still hold the previous key.
        out.clear();
        for (;;) {
            const char* run = p_;
            // Plain ASCII is copied in runs. A quote, a backslash, a control character or a byte
            // from 80 up ends the run and is dealt with below.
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
            const char letter = *p_++;
            if (letter == 'u') {
                uint32_t cp = 0;
                // A low surrogate may not come first, and a high one must be followed at once by a
                // second escape that holds a low one.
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
                    // Each half gives ten bits: D83D DE00 is 10000 + (3D << 10) + 200 = 1F600 in
                    // hex.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                continue;
            }
            if (letter == '/') {  // may be escaped, though no writer needs to
                out += '/';
                continue;
            }
            auto escape = std::find_if(std::begin(kShortEscapes), std::end(kShortEscapes),
                                       [letter](auto e) { return e.first == letter; });
            if (escape == std::end(kShortEscapes)) {
                return false;
            }
            out += escape->second;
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
        // No digit is read after a leading zero, so in 01 the 1 is left over and the caller
        // refuses the text.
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
                // An integer that does not fit falls through to the double below:
                // 18446744073709551616 is 2^64, one too many for uint64_t, and reads as about
                // 1.8e19.
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    v <= static_cast<uint64_t>(INT64_MAX) ? put(static_cast<int64_t>(v)) : put(v);
                    return true;
                }
            }
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, p_, d);
        // from_chars reports the same error for too small and too large, so the sign of the
        // exponent decides: 1e-400 reads as 0, while 1e400 is refused.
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
    const CVXValue::JSONReading& reading_;
    std::vector<Frame> frames_;
    std::vector<std::string_view> path_;
    CVXValue value_;
    CVXValue::Map object_;
    bool objectOnly_ = false;
    bool expectValue_ = false;
    bool opened_ = false;
    bool tooDeep_ = false;
};

}  // namespace

std::optional<CVXValue> CVXValue::parseJson(std::string_view text, std::string* error) {
    // The temporary reading lives until the end of the full expression, so the reader's reference
    // to it holds while the text is read.
    return JSONReader(text, JSONReading{}).readValue(error);
}

std::optional<CVXValue> CVXValue::parseJson(std::string_view text, const JSONObjectReading& objects,
                                            std::string* error) {
    // With both callbacks null, members and strings are kept as they are, and only the object
    // reader changes what is built.
    return JSONReader(text, JSONReading{nullptr, nullptr, &objects}).readValue(error);
}

std::optional<CVXValue::Map> CVXValue::parseJsonObject(std::string_view text,
                                                       const JSONReading& reading,
                                                       std::string* error) {
    // The outermost object comes back as a plain map even when the reading has an object reader;
    // members that the take callback accepted are not in it.
    return JSONReader(text, reading).readObject(error);
}
