#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/CVXFourCC.h"
#include "core/CVXStatusInfo.h"
#include "value/CVXValue.h"

// Record type codes of the store. Codes without a typed storager of their own
// ("any?" settings, "blcl" the black list, ...) are kept as key/value rows.
inline constexpr CVXFourCC kCVXRecordTypeConversation = CVXMakeFourCC("covs");
inline constexpr CVXFourCC kCVXRecordTypeMessage = CVXMakeFourCC("msge");
inline constexpr CVXFourCC kCVXRecordTypeUser = CVXMakeFourCC("user");
inline constexpr CVXFourCC kCVXRecordTypeGroup = CVXMakeFourCC("gpif");
inline constexpr CVXFourCC kCVXRecordTypePublic = CVXMakeFourCC("publ");
inline constexpr CVXFourCC kCVXRecordTypeRoster = CVXMakeFourCC("rost");
inline constexpr CVXFourCC kCVXRecordTypeFriendApply = CVXMakeFourCC("fapl");
inline constexpr CVXFourCC kCVXRecordTypeCabinVisible = CVXMakeFourCC("cvis");
inline constexpr CVXFourCC kCVXRecordTypeCallHistory = CVXMakeFourCC("chis");
inline constexpr CVXFourCC kCVXRecordTypeAny = CVXMakeFourCC("any?");
inline constexpr CVXFourCC kCVXRecordTypeBlacklist = CVXMakeFourCC("blcl");

// The key of the "cvis" record in which `granter` lets `viewer` see his cabin
// number: the two login names with a separator between them that no login
// name may hold, so that no two pairs share a key. None when either name is
// empty or holds the separator.
inline std::optional<std::string> CVXCabinVisibleKey(std::string_view granter,
                                                     std::string_view viewer) {
    constexpr char kSeparator = '/';
    if (granter.empty() || viewer.empty() || granter.find(kSeparator) != std::string_view::npos ||
        viewer.find(kSeparator) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string key(granter);
    key += kSeparator;
    key += viewer;
    return key;
}

// The per-account record store as modules see it. A record is addressed by a
// type code and a key. Records travel as values: typed records (messages,
// conversation infos, expando objects) as object handles, key/value settings
// as plain values. An absent record is a null value; an empty key counts as
// no key. Every operation may be called from any thread and blocks until its
// work has run. Writes answer their status: success means the write is saved
// in the file; a failure (its own, or the failed save of the changes it was
// saved with) means it is not kept. Reads report failure through `error`.
// Where a page ends: the sort value and the key of the last record shown.
struct CVXPageCursor {
    CVXValue sortValue;
    std::string key;
};

class CVXDataStorager {
public:
    virtual ~CVXDataStorager() = default;

    // Switches to the account's own file; returns once the switch has run
    // (writes queued before it still land in the old file).
    // No identifier keeps the current file. An identifier that cannot name a
    // file safely is refused with an error.
    [[nodiscard]] virtual CVXStatusInfo setStoragerIdentifier(
        const std::optional<std::string>& identifier) = 0;
    virtual std::string storagerIdentifier() const = 0;

    // Writes. A null object or an empty key changes nothing and succeeds.
    [[nodiscard]] virtual CVXStatusInfo storeObject(const CVXValue& object, std::string_view key,
                                                    CVXFourCC type) = 0;
    // Stores the record only when none is stored under the key; a stored one
    // is left as it is. `added` tells whether this call stored it.
    [[nodiscard]] virtual CVXStatusInfo storeObjectIfAbsent(const CVXValue& object,
                                                            std::string_view key, CVXFourCC type,
                                                            bool& added);
    [[nodiscard]] virtual CVXStatusInfo removeObjectForKey(std::string_view key,
                                                           CVXFourCC type) = 0;
    [[nodiscard]] virtual CVXStatusInfo removeAllObjectsForType(CVXFourCC type) = 0;
    [[nodiscard]] virtual CVXStatusInfo removeObjectsForType(CVXFourCC type,
                                                             std::string_view attribute,
                                                             const CVXValue& value) = 0;

    // Reads. Attribute and sort names are the record layout's column names;
    // any other name is refused with an error and an empty answer. `error` is
    // left as it is on success.
    virtual CVXValue objectForKey(std::string_view key, CVXFourCC type, CVXStatusInfo& error) = 0;
    virtual CVXValue::List objectsForType(CVXFourCC type, CVXStatusInfo& error) = 0;
    // A page of the default order; a limit of 0 means no limit.
    virtual CVXValue::List objectsForType(CVXFourCC type, int64_t start, int64_t limit,
                                          CVXStatusInfo& error) = 0;
    virtual CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute,
                                          const CVXValue& value, CVXStatusInfo& error) = 0;
    virtual CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute,
                                          const CVXValue& value, std::string_view sortBy,
                                          bool ascending, int64_t start, int64_t limit,
                                          CVXStatusInfo& error) = 0;
    // A page in the order of `sortBy`, then of the key, of the records whose
    // column equals the value: the first `limit` that come after `after`, or
    // from the start without it. Unlike an offset, the cursor keeps its place
    // while records are added or removed before it, and equal sort values
    // are neither repeated nor skipped. A store without it answers an error.
    virtual CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute,
                                          const CVXValue& value, std::string_view sortBy,
                                          bool ascending, const std::optional<CVXPageCursor>& after,
                                          int64_t limit, CVXStatusInfo& error);

    // Runs `block` where the records of `type` are kept, returning at once:
    // the store's operations it calls run there in order with every other
    // operation, and a reading and a writing inside it see no other write
    // between them. `completion` gets the status of the save of what the
    // block wrote. Without a queue of its own, a store runs both at once.
    virtual void scheduleBlockForType(CVXFourCC type, std::function<void()> block,
                                      std::function<void(const CVXStatusInfo&)> completion);
};

// For a store write whose failure leaves the caller nothing to undo or to
// answer: logs what was not stored (a description, never the data) and
// returns whether the write succeeded.
bool CVXLogIfNotStored(const CVXStatusInfo& status, std::string_view what);
