#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// Base of the shared objects that ride inside values (messages, conversations,
// sessions): a value holds them by shared handle and compares them by identity.
class CVXObject {
public:
    virtual ~CVXObject() = default;
};

// The dynamic value of the system: event arguments, records, request
// properties and JSON bodies. Copies are cheap: lists, maps and bytes are
// shared and copied only when a shared one is changed.
class CVXValue {
public:
    enum class Type { Null, Bool, Int, UInt, Double, String, Date, Bytes, List, Map, Object };

    using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    using Bytes = std::vector<uint8_t>;
    using List = std::vector<CVXValue>;
    using Map = std::map<std::string, CVXValue, std::less<>>;

    CVXValue() = default;
    CVXValue(const CVXValue&) = default;
    CVXValue(CVXValue&&) noexcept = default;
    CVXValue& operator=(const CVXValue&) = default;
    CVXValue& operator=(CVXValue&&) noexcept = default;
    // Takes nested lists and maps apart without recursion, so a value nested
    // any depth is destroyed on a small, fixed stack.
    ~CVXValue() {
        if (ownsNestedStorage()) {
            releaseNested();
        }
    }
    CVXValue(std::nullptr_t) {}
    CVXValue(bool b) : v_(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                            !std::is_same_v<I, char>,
                                        int> = 0>
    CVXValue(I i) {
        if constexpr (std::is_signed_v<I>) {
            v_ = static_cast<int64_t>(i);
        } else {
            v_ = static_cast<uint64_t>(i);
        }
    }
    CVXValue(double d) : v_(d) {}
    CVXValue(float d) : v_(static_cast<double>(d)) {}
    CVXValue(const char* s) : v_(std::string(s ? s : "")) {}
    CVXValue(std::string s) : v_(std::move(s)) {}
    CVXValue(std::string_view s) : v_(std::string(s)) {}
    CVXValue(Date d) : v_(d) {}
    CVXValue(Bytes b) : v_(std::shared_ptr<const Bytes>(std::make_shared<Bytes>(std::move(b)))) {}
    CVXValue(List l) : v_(std::shared_ptr<const List>(std::make_shared<List>(std::move(l)))) {}
    CVXValue(Map m) : v_(std::shared_ptr<const Map>(std::make_shared<Map>(std::move(m)))) {}
    template <class T, std::enable_if_t<std::is_base_of_v<CVXObject, T>, int> = 0>
    CVXValue(std::shared_ptr<T> o) {
        if (o) {
            v_ = std::shared_ptr<CVXObject>(std::move(o));
        }
    }
    // Builds a map: CVXValue::map({{"type", "added"}, {"friend", f}}).
    static CVXValue map(std::initializer_list<std::pair<const std::string, CVXValue>> entries) {
        return CVXValue(Map(entries));
    }
    static CVXValue list(std::initializer_list<CVXValue> items) { return CVXValue(List(items)); }
    // The system clock's time, to the microsecond a date holds.
    static Date currentDate() {
        return std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now());
    }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const;  // Int, UInt or Double; not Bool
    bool isInteger() const { return type() == Type::Int || type() == Type::UInt; }
    bool isString() const { return type() == Type::String; }
    bool isDate() const { return type() == Type::Date; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    bool isObject() const { return type() == Type::Object; }

    // Scalar reads. Numbers convert among each other (and from bool, as a
    // number of the platform does); anything else gives the fallback.
    bool toBool(bool fallback = false) const;
    int64_t toInt64(int64_t fallback = 0) const;
    uint64_t toUInt64(uint64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    // Text of a string; numbers and bools as their decimal text; else fallback.
    std::string toString(std::string_view fallback = {}) const;
    const std::string* stringPtr() const { return std::get_if<std::string>(&v_); }
    std::optional<Date> toDate() const;
    const Bytes& bytes() const;
    const List& asList() const;
    const Map& asMap() const;
    std::shared_ptr<CVXObject> object() const;
    template <class T>
    std::shared_ptr<T> object() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Map access. Reading a missing key (or a non-map) gives a null value.
    const CVXValue& operator[](std::string_view key) const;
    bool contains(std::string_view key) const;
    // Sets a key, turning a null value into a map; a null value removes it.
    void set(std::string_view key, CVXValue value);
    void erase(std::string_view key);

    // List access.
    const CVXValue& operator[](size_t index) const;
    void push_back(CVXValue value);  // turns a null value into a list
    // Elements of a list or entries of a map; 0 otherwise.
    size_t size() const;
    bool empty() const { return size() == 0; }

    // Deep equality; numbers compare by value across kinds, bools only with
    // bools, objects by identity.
    friend bool operator==(const CVXValue& a, const CVXValue& b);
    friend bool operator!=(const CVXValue& a, const CVXValue& b) { return !(a == b); }

    // JSON: dates become seconds since 1970 (a number), bytes base64 text,
    // objects null. Independent of the process locale. The tree conversions
    // recurse once per level: give them trees read by parseJsonTree.
    nlohmann::json toJson() const;
    static CVXValue fromJson(const nlohmann::json& j);

    // Deepest nesting of lists and maps that JSON text from outside may have.
    static constexpr size_t kMaxJSONDepth = 512;
    // Parses JSON text to the library's tree; text nested deeper than
    // kMaxJSONDepth is refused like malformed text. On failure the tree is
    // the library's discarded value and `error` says why.
    static nlohmann::json parseJsonTree(std::string_view text, std::string* error = nullptr);
    // Parses JSON text in one pass, without a tree in between; on malformed
    // or too deeply nested text returns nothing and sets `error`.
    static std::optional<CVXValue> parseJson(std::string_view text, std::string* error = nullptr);
    // How parseJsonObject reads: `readText`, when set, turns each text into
    // the value it stands for; `take`, when set, is handed each member of
    // the outermost object first and keeps one it answers true for out of
    // the result (what it was handed counts only when the whole text reads).
    class JSONObjectReading;
    struct JSONReading {
        CVXValue (*readText)(std::string&& text) = nullptr;
        const std::function<bool(std::string_view key, CVXValue& value)>* take = nullptr;
        const JSONObjectReading* objects = nullptr;
    };
    // Reads chosen objects of a text straight into objects of the caller's,
    // without a map for each: the answers of a service that lists thousands.
    class JSONObjectReading {
    public:
        virtual ~JSONObjectReading() = default;
        // An object begins inside the members `path` names, outermost first
        // (lists name no level: the elements of "users" and an object as
        // "users" both have the path ending in "users"). The object that
        // takes its members, or null to read it as a map.
        virtual std::shared_ptr<CVXObject> beginObject(
            std::span<const std::string_view> path) const = 0;
        // One member of an object begun above, in text order; a member may
        // come twice, and the later one wins.
        virtual void member(CVXObject& object, std::string_view key, CVXValue&& value) const = 0;
    };
    // parseJson, with the objects `objects` chooses read into its objects;
    // they stand in the value where the maps would.
    static std::optional<CVXValue> parseJson(std::string_view text,
                                             const JSONObjectReading& objects,
                                             std::string* error = nullptr);
    // The members of JSON text that is one object, read as parseJson reads;
    // nothing for any other text.
    static std::optional<Map> parseJsonObject(std::string_view text, const JSONReading& reading,
                                              std::string* error = nullptr);

    // Compact JSON text: the bytes toJson().dump() gives with bad UTF-8
    // replaced, written without recursion, so any value that can be built
    // can be written.
    std::string toJsonText() const;
    // Writes a text or a date in a form of its own and returns true, or
    // returns false to leave the value to the plain form.
    using JSONScalarWriter = bool (*)(std::string& out, const CVXValue& value);
    void appendJsonText(std::string& out, JSONScalarWriter scalarWriter = nullptr) const;
    // Appends `prefix` followed by `text` as one JSON string.
    static void appendJsonString(std::string& out, std::string_view text,
                                 std::string_view prefix = {});

    static Date dateFromSeconds(double secondsSince1970);
    static double secondsFromDate(Date d);

private:
    bool ownsNestedStorage() const {
        auto t = type();
        return (t == Type::List || t == Type::Map) && soleOwner();
    }
    bool soleOwner() const;
    void releaseNested() noexcept;
    List& mutableList();
    Map& mutableMap();

    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Date,
                 std::shared_ptr<const Bytes>, std::shared_ptr<const List>,
                 std::shared_ptr<const Map>, std::shared_ptr<CVXObject>>
        v_;
};

using CVXValueMap = CVXValue::Map;
using CVXValueList = CVXValue::List;
