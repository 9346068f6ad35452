#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "value/CVXValue.h"

// A property bag: the few fields a subclass declares are real fields, every
// other property lives in the metadata under its name upper-cased
// ("imageUrl" is stored under IMAGEURL). Dates are kept as dates in memory and
// written to JSON as "#date#" and their seconds since 1970 with six decimals;
// a text that would read like that is escaped in the JSON, so texts and dates
// never turn into each other. Not locked: it belongs to one queue at a time.
// One exception: an object whose stored text is read on first use (see
// deferMetadataJSONString) may be read from several threads at once; the
// first read parses the text, the others wait for it.
class CVXExpandoObject : public CVXObject {
public:
    CVXExpandoObject() = default;
    // A copy is an object of its own: the original's text is read first.
    CVXExpandoObject(const CVXExpandoObject& other);
    CVXExpandoObject& operator=(const CVXExpandoObject& other);
    ~CVXExpandoObject() override = default;

    static std::shared_ptr<CVXExpandoObject> expando() {
        return std::make_shared<CVXExpandoObject>();
    }

    // The live map: changing it changes the object.
    CVXValueMap& metadata() {
        willChange();
        return metadata_;
    }
    const CVXValueMap& metadata() const {
        readDeferred();
        return metadata_;
    }
    void setMetadata(CVXValueMap metadata) {
        willChange();
        metadata_ = std::move(metadata);
    }

    // The value under a key as stored, or null.
    const CVXValue& objectForKeyedSubscript(std::string_view key) const;
    // Stores under the key; null removes it.
    void setObject(CVXValue value, std::string_view key);
    const CVXValue& valueForPropertyName(std::string_view name) const {
        return objectForKeyedSubscript(name);
    }
    void setValue(CVXValue value, std::string_view name) { setObject(std::move(value), name); }

    // Dynamic properties by name: the getter "imageUrl" reads IMAGEURL; the
    // setter "setImageUrl:" writes the same key.
    static std::string keyForProperty(std::string_view getterName);
    // The key a setter name writes ("setIsOwner:" gives ISOWNER); nothing for
    // a name that is not a setter.
    static std::optional<std::string> keyForSetter(std::string_view setterName);
    const CVXValue& property(std::string_view getterName) const;
    void setProperty(std::string_view getterName, CVXValue value);

    // Compact JSON of the object; subclasses add their own fields.
    virtual std::string metadataJSONString() const;
    std::string metadataJSONStringPretty() const;
    // Replaces the metadata by the parsed text; a text that is not a JSON
    // object clears it.
    void setMetadataWithJSONString(std::string_view text);
    // The same, put off: the text is kept as it is and read on the first use
    // of the object. Until then metadataJSONString() gives the text back
    // unchanged, so a record loaded and stored again is never parsed.
    void deferMetadataJSONString(std::string text);

    // A plain expando with a copy of the map, whatever this object's class.
    std::shared_ptr<CVXExpandoObject> copy() const;
    // The archived form (this object's own JSON) and a plain expando read
    // back from it.
    std::string encode() const { return metadataJSONString(); }
    static std::shared_ptr<CVXExpandoObject> decode(std::string_view archived);

    // Equal when both are of exactly the same class with equal maps; the
    // declared fields of subclasses are not compared.
    bool isEqual(const CVXExpandoObject& other) const;
    size_t hash() const { return metadata().size() + 1; }
    std::string description() const { return metadataJSONStringPretty(); }

    // The stored JSON form of a map and back, shared with the subclasses that
    // write their own fields next to the metadata.
    static nlohmann::json storedJson(const CVXValueMap& map);
    // Entries written next to a map's own: plain JSON values (a text gets no
    // marker, a date is its seconds), sorted by key, no key twice.
    using JSONEntry = std::pair<std::string_view, CVXValue>;
    // Appends the compact stored JSON text of a map, the same bytes as
    // dumping storedJson(map) with invalid UTF-8 replaced, without building
    // the JSON tree. An entry of `entries` takes the place of the map's entry
    // of the same key.
    static void appendStoredJSONText(std::string& out, const CVXValueMap& map,
                                     std::span<const JSONEntry> entries = {});
    static CVXValueMap mapFromStoredJson(const nlohmann::json& json);
    // Parses a text to its stored map; nothing for a text that is not a JSON
    // object.
    static std::optional<CVXValueMap> parseStoredText(std::string_view text);
    // The same, handing each member of the outermost object to `take` first:
    // a member it takes (it answers true) is left out of the map. What it
    // was handed counts only when the whole text reads.
    static std::optional<CVXValueMap> parseStoredText(
        std::string_view text, const std::function<bool(std::string_view, CVXValue&)>& take);

    static std::string dateText(CVXValue::Date date);
    static std::optional<CVXValue::Date> dateFromText(std::string_view text);

protected:
    // What setMetadataWithJSONString does for this class; a subclass that
    // keeps fields of its own in the text reads them here. False when the
    // text could not be read (the object is then left empty).
    virtual bool readMetadataText(std::string_view text);
    // Reads a text kept by deferMetadataJSONString if it has not been read:
    // every reader of the map or of fields the text fills calls it first.
    void readDeferred() const {
        if (state_.load(std::memory_order_acquire) > kKeptUnreadable) {
            readDeferredText();
        }
    }
    // The same before a change; the kept text no longer stands for the object.
    void willChange();
    // The kept text while it still stands for the object (not read yet, or
    // read and found unreadable, and not changed since), else null.
    const std::string* unreadText() const {
        uint8_t state = state_.load(std::memory_order_acquire);
        return state == kUnreadText || state == kKeptUnreadable ? &deferredText_ : nullptr;
    }
    // For a subclass that makes its map from fields of its own: the map is
    // made by makeDeferredMetadata() on the first use of the object, under
    // the same guard as a kept text.
    void deferMetadata() { state_.store(kUnmade, std::memory_order_release); }
    virtual void makeDeferredMetadata() {}

private:
    // Up to kKeptUnreadable the object is read; above, its first use reads.
    static constexpr uint8_t kRead = 0;
    // Read, but the kept text could not be: it is written back as it was
    // until the object changes, so a stored row nobody can read is not lost
    // by storing its message again (a new status, say).
    static constexpr uint8_t kKeptUnreadable = 1;
    static constexpr uint8_t kUnreadText = 2;
    static constexpr uint8_t kUnmade = 3;
    static constexpr uint8_t kReading = 4;
    void readDeferredText() const;
    void keepUnreadableTextOf(const CVXExpandoObject& other);

    CVXValueMap metadata_;
    std::string deferredText_;
    mutable std::atomic<uint8_t> state_{kRead};
};
