/*
 * Holds one value of several kinds, reads it leniently and converts it to and from JSON. A read of
 * the wrong kind gives the fallback, an empty container or null. Bytes, lists and maps sit behind
 * shared pointers; set, erase and push_back go through mutableList or mutableMap, which first
 * clone a container that other values share. The JSON conversions walk nested values recursively,
 * and the text functions wrap them.
 */
#include "core/CVXValue.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Accessors return references, so the answers for a miss must be objects that outlive the call.
const CVXValue kNull;
const CVXValue::Bytes kNoBytes;
const CVXValue::List kNoList;
const CVXValue::Map kNoMap;

constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const CVXValue::Bytes& in) {
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes make 2 groups, 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as an addition because size() is unsigned: size() - 2 would wrap for inputs shorter
    // than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes: 4D 61 6E (hex) gives 19, 22, 5,
        // 46, which is "TWFu".
        uint32_t n = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kBase64Chars[(n >> 18) & 63];
        out += kBase64Chars[(n >> 12) & 63];
        out += kBase64Chars[(n >> 6) & 63];
        out += kBase64Chars[n & 63];
    }
    // One byte left over fills two characters, the second padded with zero bits: 4D gives "TQ==".
    if (i + 1 == in.size()) {
        uint32_t n = in[i] << 16;
        out += kBase64Chars[(n >> 18) & 63];
        out += kBase64Chars[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        // Two bytes left over fill three characters: 4D 61 gives "TWE=".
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
    // Without a precision argument to_chars writes the shortest text that reads back exactly. It
    // adds no terminating NUL, so the returned pointer marks the end.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

}  // namespace

// Bool does not count as a number, so true and 1 are unequal although toInt64 reads both as 1.
bool CVXValue::isNumber() const {
    auto t = type();
    return t == Type::Int || t == Type::UInt || t == Type::Double;
}

bool CVXValue::toBool(bool fallback) const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_);
        case Type::Int:
            return std::get<int64_t>(v_) != 0;
        case Type::UInt:
            return std::get<uint64_t>(v_) != 0;
        case Type::Double:
            // NaN reads as true, since it compares unequal to 0.
            return std::get<double>(v_) != 0;
        default:
            return fallback;
    }
}

int64_t CVXValue::toInt64(int64_t fallback) const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Int:
            return std::get<int64_t>(v_);
        case Type::UInt:
            // Wraps instead of saturating as the double case does: UINT64_MAX reads as -1.
            return static_cast<int64_t>(std::get<uint64_t>(v_));
        case Type::Double: {
            double d = std::get<double>(v_);
            if (std::isnan(d)) {
                return fallback;
            }
            // The bound is 2^63, the first double above the int64_t range; INT64_MAX itself has no
            // exact double. Casting a double outside the range is undefined, so both ends are cut
            // off before the cast.
            if (d >= 9.2233720368547758e18) {
                return INT64_MAX;
            }
            if (d <= -9.2233720368547758e18) {
                return INT64_MIN;
            }
            // The cast drops the fraction toward zero: -2.7 becomes -2.
            return static_cast<int64_t>(d);
        }
        default:
            return fallback;
    }
}

uint64_t CVXValue::toUInt64(uint64_t fallback) const {
    switch (type()) {
        case Type::UInt:
            return std::get<uint64_t>(v_);
        case Type::Double: {
            double d = std::get<double>(v_);
            if (std::isnan(d)) {
                return fallback;
            }
            // The bound is 2^64, the first double that no longer fits.
            if (d >= 1.8446744073709552e19) {
                return UINT64_MAX;
            }
            // Negative doubles wrap like negative integers: -1.5 becomes -1 and then UINT64_MAX.
            if (d <= 0) {
                // Through the saturating signed form: a cast of a double
                // below INT64_MIN is undefined.
                return static_cast<uint64_t>(toInt64(fallback));
            }
            return static_cast<uint64_t>(d);
        }
        case Type::Bool:
        case Type::Int:
            // No fallback is passed because toInt64 has an answer for both of these kinds.
            return static_cast<uint64_t>(toInt64());
        default:
            return fallback;
    }
}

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

// Scalars are written out, Bool as "1" or "0"; dates, bytes, containers, objects and null give the
// fallback.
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

// The reference points into data held by this value, so it must not be kept after the value is
// gone or reassigned.
const CVXValue::Bytes& CVXValue::bytes() const {
    auto p = std::get_if<std::shared_ptr<const Bytes>>(&v_);
    return p ? **p : kNoBytes;
}

const CVXValue::List& CVXValue::asList() const {
    auto p = std::get_if<std::shared_ptr<const List>>(&v_);
    return p ? **p : kNoList;
}

const CVXValue::Map& CVXValue::asMap() const {
    auto p = std::get_if<std::shared_ptr<const Map>>(&v_);
    return p ? **p : kNoMap;
}

std::shared_ptr<CVXObject> CVXValue::object() const {
    auto p = std::get_if<std::shared_ptr<CVXObject>>(&v_);
    return p ? *p : nullptr;
}

// A null value becomes an empty list; any other kind makes std::get throw std::bad_variant_access,
// which is why push_back tests the kind first. Do not keep the reference across a copy of this
// value: the copy may share the data and would see later writes.
CVXValue::List& CVXValue::mutableList() {
    if (isNull()) {
        v_ = std::make_shared<const List>();
    }
    auto& p = std::get<std::shared_ptr<const List>>(v_);
    // Copy on write: the list is cloned when another value holds it too, so changes made here do
    // not show there.
    if (p.use_count() > 1) {
        p = std::make_shared<const List>(*p);
    }
    return const_cast<List&>(*p);
}

CVXValue::Map& CVXValue::mutableMap() {
    if (isNull()) {
        v_ = std::make_shared<const Map>();
    }
    auto& p = std::get<std::shared_ptr<const Map>>(v_);
    // Same rule as in mutableList: a shared map is cloned before it is handed out for writing.
    if (p.use_count() > 1) {
        p = std::make_shared<const Map>(*p);
    }
    return const_cast<Map&>(*p);
}

const CVXValue& CVXValue::operator[](std::string_view key) const {
    const Map& m = asMap();
    auto it = m.find(key);
    // A missing key gives a null value that can be indexed again, so v["a"]["b"] needs no check in
    // between.
    return it == m.end() ? kNull : it->second;
}

bool CVXValue::contains(std::string_view key) const {
    const Map& m = asMap();
    return m.find(key) != m.end();
}

void CVXValue::set(std::string_view key, CVXValue value) {
    // A value that already holds something other than a map is left unchanged, without a report.
    if (!isNull() && !isMap()) {
        return;
    }
    // Setting null removes the key, so set never stores a null. fromJson does: after reading
    // {"a":null}, contains("a") is true.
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
    // Testing for the key first avoids cloning a shared map for nothing, and ensures that the find
    // below has an entry to erase.
    if (!isMap() || !contains(key)) {
        return;
    }
    Map& m = mutableMap();
    m.erase(m.find(key));
}

const CVXValue& CVXValue::operator[](size_t index) const {
    const List& l = asList();
    return index < l.size() ? l[index] : kNull;
}

// Starts a list on a null value and ignores other kinds. Unlike set, it stores a null value as an
// element.
void CVXValue::push_back(CVXValue value) {
    if (!isNull() && !isList()) {
        return;
    }
    mutableList().push_back(std::move(value));
}

// Counts list elements or map entries; strings and bytes give 0 as well.
size_t CVXValue::size() const {
    if (isList()) {
        return asList().size();
    }
    if (isMap()) {
        return asMap().size();
    }
    return 0;
}

bool operator==(const CVXValue& a, const CVXValue& b) {
    using T = CVXValue::Type;
    if (a.isNumber() && b.isNumber()) {
        if (a.type() == T::Double || b.type() == T::Double) {
            // Integers are rounded to double here, so above 2^53 neighbours can match: Int
            // 9007199254740993 equals Double 9007199254740992. NaN equals nothing, itself
            // included.
            return a.toDouble() == b.toDouble();
        }
        if (a.type() == b.type()) {
            return a.type() == T::Int ? a.toInt64() == b.toInt64() : a.toUInt64() == b.toUInt64();
        }
        // One signed, one unsigned: equal only when both are non-negative.
        const CVXValue& s = a.type() == T::Int ? a : b;
        const CVXValue& u = a.type() == T::Int ? b : a;
        // Without the sign test, Int -1 would be cast to 18446744073709551615 and equal that
        // unsigned number.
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
            // Compares contents element by element through this same operator, so nested numbers
            // also match across kinds.
            return a.asList() == b.asList();
        case T::Map:
            return a.asMap() == b.asMap();
        case T::Object:
            // Objects are equal only when both values point to the same instance; isEqual is not
            // asked.
            return a.object() == b.object();
        default:
            return false;
    }
}

CVXValue::Date CVXValue::dateFromSeconds(double secondsSince1970) {
    // Rounds to the nearest microsecond; truncating would lose one whenever the product falls just
    // below a whole number.
    return Date(
        std::chrono::microseconds(static_cast<int64_t>(std::llround(secondsSince1970 * 1e6))));
}

double CVXValue::secondsFromDate(Date d) {
    // Dividing the raw count by 1e6 relies on Date counting microseconds.
    return static_cast<double>(d.time_since_epoch().count()) / 1e6;
}

nlohmann::json CVXValue::toJson() const {
    switch (type()) {
        case Type::Null:
        case Type::Object:
            // An object has no JSON form and is written as null, so it is lost in a round trip.
            return nullptr;
        case Type::Bool:
            return std::get<bool>(v_);
        case Type::Int:
            return std::get<int64_t>(v_);
        case Type::UInt:
            return std::get<uint64_t>(v_);
        case Type::Double: {
            double d = std::get<double>(v_);
            // JSON has no NaN or infinity; they become null.
            return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
        }
        case Type::String:
            return std::get<std::string>(v_);
        case Type::Date:
            // Written as a plain number of seconds, so it reads back as a number and not as a
            // Date. Bytes likewise come back as a base64 String.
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
            if (u <= static_cast<uint64_t>(INT64_MAX)) {
                return static_cast<int64_t>(u);
            }
            // Only numbers above INT64_MAX stay unsigned, such as 9223372036854775808.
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
    // Compact output with non-ASCII text left as UTF-8. With the replace handler, invalid UTF-8 in
    // a string becomes U+FFFD; the default handler would throw.
    return toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<CVXValue> CVXValue::parseJson(std::string_view text, std::string* error) {
    // With exceptions switched off, malformed text yields a discarded value instead of a throw.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        if (error) {
            *error = "malformed JSON text";
        }
        return std::nullopt;
    }
    // The text "null" parses well: the result is an optional holding a null value, distinct from
    // the nullopt of malformed text. The error string is not touched on success.
    return fromJson(j);
}
