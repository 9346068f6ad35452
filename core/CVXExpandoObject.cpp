#include "core/CVXExpandoObject.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kDatePrefix = "#date#";
// Marks a text that begins with one of the two prefixes, so that it reads
// back as the same text.
constexpr std::string_view kTextPrefix = "#text#";

// What a lookup that finds nothing answers by reference. Never destroyed: a
// pool thread still reading while the process exits never meets it torn down.
const CVXValue& noValue() {
    static const CVXValue* const none = new CVXValue();
    return *none;
}

// A text that would read back as a date or lose its marker is written with
// the text marker in front.
bool needsTextMarker(const std::string& s) {
    return !s.empty() && s[0] == '#' && (s.starts_with(kDatePrefix) || s.starts_with(kTextPrefix));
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
        if (s.starts_with(kTextPrefix)) {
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

}  // namespace

CVXExpandoObject::CVXExpandoObject(const CVXExpandoObject& other) : CVXObject(other) {
    other.readDeferred();
    metadata_ = other.metadata_;
    keepUnreadableTextOf(other);
}

CVXExpandoObject& CVXExpandoObject::operator=(const CVXExpandoObject& other) {
    if (this != &other) {
        other.readDeferred();
        willChange();
        metadata_ = other.metadata_;
        keepUnreadableTextOf(other);
    }
    return *this;
}

void CVXExpandoObject::keepUnreadableTextOf(const CVXExpandoObject& other) {
    if (other.state_.load(std::memory_order_acquire) == kKeptUnreadable) {
        deferredText_ = other.deferredText_;
        state_.store(kKeptUnreadable, std::memory_order_release);
    }
}

namespace {
// The object whose kept text this thread is reading: its reader writes the
// fields through the ordinary setters, which must not wait for themselves.
thread_local const CVXExpandoObject* tReading = nullptr;
}  // namespace

void CVXExpandoObject::readDeferredText() const {
    if (tReading == this) {
        return;
    }
    uint8_t state = state_.load(std::memory_order_acquire);
    while (state == kUnreadText || state == kUnmade) {
        if (!state_.compare_exchange_weak(state, kReading, std::memory_order_acquire)) {
            continue;
        }
        // Stored objects are made by their store and never const: this is the
        // object's own first read, not a change a reader could see half done.
        auto* self = const_cast<CVXExpandoObject*>(this);
        const CVXExpandoObject* outer = std::exchange(tReading, this);
        bool readable = true;
        struct Done {
            const CVXExpandoObject* outer;
            std::atomic<uint8_t>& state;
            const bool& readable;
            ~Done() {
                tReading = outer;
                state.store(readable ? kRead : kKeptUnreadable, std::memory_order_release);
                state.notify_all();
            }
        } done{outer, state_, readable};
        if (state == kUnreadText) {
            readable = self->readMetadataText(deferredText_);
        } else {
            self->makeDeferredMetadata();
        }
        return;
    }
    while (state == kReading) {
        state_.wait(kReading, std::memory_order_acquire);
        state = state_.load(std::memory_order_acquire);
    }
}

void CVXExpandoObject::willChange() {
    readDeferred();
    // The reader's own writes leave the text alone: other threads may still
    // be handed it until the reading ends.
    if (tReading != this) {
        uint8_t kept = kKeptUnreadable;
        state_.compare_exchange_strong(kept, kRead, std::memory_order_acq_rel);
        if (!deferredText_.empty()) {
            std::string().swap(deferredText_);
        }
    }
}

void CVXExpandoObject::deferMetadataJSONString(std::string text) {
    willChange();
    deferredText_ = std::move(text);
    state_.store(kUnreadText, std::memory_order_release);
}

const CVXValue& CVXExpandoObject::objectForKeyedSubscript(std::string_view key) const {
    readDeferred();
    auto it = metadata_.find(key);
    return it == metadata_.end() ? noValue() : it->second;
}

void CVXExpandoObject::setObject(CVXValue value, std::string_view key) {
    willChange();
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
    if (!setterName.starts_with("set") || setterName.size() < 5 || setterName.back() != ':') {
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
    if (const std::string* text = unreadText()) {
        return *text;
    }
    readDeferred();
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
    willChange();
    readMetadataText(text);
}

bool CVXExpandoObject::readMetadataText(std::string_view text) {
    auto map = parseStoredText(text);
    metadata_ = map ? std::move(*map) : CVXValueMap{};
    return map.has_value();
}

std::shared_ptr<CVXExpandoObject> CVXExpandoObject::copy() const {
    auto c = std::make_shared<CVXExpandoObject>();
    c->metadata_ = metadata();
    return c;
}

std::shared_ptr<CVXExpandoObject> CVXExpandoObject::decode(std::string_view archived) {
    auto c = std::make_shared<CVXExpandoObject>();
    c->CVXExpandoObject::setMetadataWithJSONString(archived);
    return c;
}

bool CVXExpandoObject::isEqual(const CVXExpandoObject& other) const {
    return typeid(*this) == typeid(other) && metadata() == other.metadata();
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
    return CVXValue::parseJsonObject(text, {valueFromStoredText, nullptr});
}

std::optional<CVXValueMap> CVXExpandoObject::parseStoredText(
    std::string_view text, const std::function<bool(std::string_view, CVXValue&)>& take) {
    return CVXValue::parseJsonObject(text, {valueFromStoredText, &take});
}

std::string CVXExpandoObject::dateText(CVXValue::Date date) {
    std::string text;
    appendDateText(text, date);
    return text;
}

std::optional<CVXValue::Date> CVXExpandoObject::dateFromText(std::string_view text) {
    if (!text.starts_with(kDatePrefix)) {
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
