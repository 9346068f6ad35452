// Typed storagers: each maps the records of one record type code to the rows
// of one table and back. They run on the record store's queue only, through
// the connection getter the store hands them, and keep no state besides their
// table layout; records they return are new objects owned by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CVXDataStorager.h"
#include "core/CVXFourCC.h"
#include "core/CVXStatusInfo.h"
#include "storage/SQLiteDatabase.h"
#include "value/CVXValue.h"

enum class CVXAttributeKind {
    Text,
    Integer,
    Boolean,
    Date,  // microseconds since 1970
    Code,  // a four-character code as an unsigned 32-bit number
    Any,   // kept as given (text or number)
};

struct CVXAttribute {
    std::string column;
    CVXAttributeKind kind;
    // The record property it maps to; empty for a column the storager fills
    // itself (the time of the store).
    std::string property;
    // Filled with the current time at every store, never read back.
    bool stampedOnStore = false;
    // Left as it was when a store updates an existing row.
    bool keptOnUpdate = false;
};

struct CVXEntityLayout {
    std::string entity;  // the table
    std::string keyColumn;
    std::vector<CVXAttribute> attributes;
    std::string sortColumn;  // the default order
    bool sortAscending = true;
};

class CVXAbstractCoreDataTypedStorager {
public:
    // Gives the open connection, or null off the store's queue or when no
    // file is open. Owned by the record store, which outlives its storagers.
    using ContextGetter = std::function<storage::SQLiteDatabase*()>;

    explicit CVXAbstractCoreDataTypedStorager(CVXEntityLayout layout);
    virtual ~CVXAbstractCoreDataTypedStorager() = default;
    CVXAbstractCoreDataTypedStorager(const CVXAbstractCoreDataTypedStorager&) = delete;
    CVXAbstractCoreDataTypedStorager& operator=(const CVXAbstractCoreDataTypedStorager&) = delete;

    void setManagedObjectContextGetter(ContextGetter getter);
    const CVXEntityLayout& layout() const { return layout_; }
    // The layout's attribute with exactly this column name, or null: the only
    // way a caller's name reaches SQL text.
    const CVXAttribute* attributeNamed(std::string_view column) const;

    // Writes answer the number of rows changed, or -1 with `error` set.
    [[nodiscard]] int64_t storeObject(const CVXValue& record, std::string_view key,
                                      CVXStatusInfo& error);
    // Adds the row only when none has the key: 0 rows changed when one has.
    [[nodiscard]] int64_t insertObject(const CVXValue& record, std::string_view key,
                                       CVXStatusInfo& error);
    [[nodiscard]] int64_t removeObjectForKey(std::string_view key, CVXStatusInfo& error);
    [[nodiscard]] int64_t removeAllObjects(CVXStatusInfo& error);
    [[nodiscard]] int64_t removeObjectsWhere(std::string_view attribute, const CVXValue& value,
                                             CVXStatusInfo& error);

    CVXValue objectForKey(std::string_view key, CVXStatusInfo& error);
    CVXValue::List objects(CVXStatusInfo& error);
    CVXValue::List objectsStartAt(int64_t start, int64_t limit, CVXStatusInfo& error);
    CVXValue::List objectsWhere(std::string_view attribute, const CVXValue& value,
                                CVXStatusInfo& error);
    CVXValue::List objectsWhere(std::string_view attribute, const CVXValue& value,
                                std::string_view sortBy, bool ascending, int64_t start,
                                int64_t limit, CVXStatusInfo& error);
    // Ordered by `sortBy` then the key column, from just after `after`.
    CVXValue::List objectsWhere(std::string_view attribute, const CVXValue& value,
                                std::string_view sortBy, bool ascending,
                                const std::optional<CVXPageCursor>& after, int64_t limit,
                                CVXStatusInfo& error);

    // A value as the column of that kind holds it, and back.
    static CVXValue columnValue(const CVXValue& value, CVXAttributeKind kind);
    static CVXValue recordValue(const CVXValue& stored, CVXAttributeKind kind);

protected:
    // Fills `row` (one value per attribute, in layout order) from the record;
    // false when the record is not of the class this storager keeps. The key
    // column is always written from `key`.
    virtual bool mapObject(const CVXValue& record, std::string_view key,
                           std::vector<CVXValue>& row) const = 0;
    // A record from a row whose columns are the layout's attributes in
    // order, or null for a row that makes no record.
    virtual CVXValue mapRow(const storage::SQLiteRowView& row) const = 0;
    // A column that every list and bulk delete is limited to, with its value.
    virtual std::optional<std::pair<std::string, CVXValue>> scope() const { return std::nullopt; }

    storage::SQLiteDatabase* p_context(CVXStatusInfo& error) const;
    // attributeNamed, failing with `error` set for a name the layout lacks.
    const CVXAttribute* p_knownAttribute(std::string_view column, CVXStatusInfo& error) const;
    // Runs a write and answers the rows it changed, or -1 with the error set.
    static int64_t p_executeCountingChanges(storage::SQLiteDatabase& db, const std::string& sql,
                                            const std::vector<CVXValue>& params,
                                            CVXStatusInfo& error);

private:
    int64_t p_writeRow(const std::string& sql, const CVXValue& record, std::string_view key,
                       CVXStatusInfo& error);
    CVXValue::List p_list(std::string where, std::vector<CVXValue> params,
                          const std::string& sortColumn, bool ascending, int64_t start,
                          int64_t limit, CVXStatusInfo& error,
                          const std::string& tieColumn = "rowid");

    CVXEntityLayout layout_;
    ContextGetter getter_;
    std::string columnList_;
    std::string upsertSQL_;
    std::string insertSQL_;
    std::string lookupSQL_;
    std::string removeKeySQL_;
};

// Records that are expando objects: each attribute is read from and written
// to the named property of a plain expando object.
class CVXExpandoTypedStorager : public CVXAbstractCoreDataTypedStorager {
public:
    using CVXAbstractCoreDataTypedStorager::CVXAbstractCoreDataTypedStorager;

protected:
    bool mapObject(const CVXValue& record, std::string_view key,
                   std::vector<CVXValue>& row) const override;
    CVXValue mapRow(const storage::SQLiteRowView& row) const override;
};

class CVXConversationStorager : public CVXAbstractCoreDataTypedStorager {
public:
    CVXConversationStorager();

protected:
    bool mapObject(const CVXValue& record, std::string_view key,
                   std::vector<CVXValue>& row) const override;
    CVXValue mapRow(const storage::SQLiteRowView& row) const override;
};

class CVXMessageStorager : public CVXAbstractCoreDataTypedStorager {
public:
    CVXMessageStorager();

protected:
    bool mapObject(const CVXValue& record, std::string_view key,
                   std::vector<CVXValue>& row) const override;
    CVXValue mapRow(const storage::SQLiteRowView& row) const override;
};

class CVXUserInfoStorager : public CVXExpandoTypedStorager {
public:
    CVXUserInfoStorager();
};
class CVXGroupStorager : public CVXExpandoTypedStorager {
public:
    CVXGroupStorager();
};
class CVXPublicStorager : public CVXExpandoTypedStorager {
public:
    CVXPublicStorager();
};
class CVXRosterStorager : public CVXExpandoTypedStorager {
public:
    CVXRosterStorager();
};
class CVXFriendApplyStorager : public CVXExpandoTypedStorager {
public:
    CVXFriendApplyStorager();
};
class CVXCabinVisibleStorager : public CVXExpandoTypedStorager {
public:
    CVXCabinVisibleStorager();
};
class CVXCallHistoryStorager : public CVXExpandoTypedStorager {
public:
    CVXCallHistoryStorager();
};

// Single values under string keys for every type code without a storager of
// its own. Keys are unique over all codes; lists and bulk deletes see only
// this storager's code. A value is kept as tagged text: "#string#", "#number#"
// (read back as a whole number), "#date#" (seconds with six decimals), or the
// JSON of a list or map; any other value is not stored.
class CVXAnyStorager : public CVXAbstractCoreDataTypedStorager {
public:
    explicit CVXAnyStorager(CVXFourCC type);
    CVXFourCC type() const { return type_; }

    static std::optional<std::string> stringFromObject(const CVXValue& value);
    static CVXValue objectFromString(std::string_view text);

protected:
    bool mapObject(const CVXValue& record, std::string_view key,
                   std::vector<CVXValue>& row) const override;
    CVXValue mapRow(const storage::SQLiteRowView& row) const override;
    std::optional<std::pair<std::string, CVXValue>> scope() const override;

private:
    CVXFourCC type_;
};

// The typed storager that serves a type code (a new instance).
std::shared_ptr<CVXAbstractCoreDataTypedStorager> CVXMakeTypedStorager(CVXFourCC type);
