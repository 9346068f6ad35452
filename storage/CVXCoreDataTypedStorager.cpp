/*
 * Maps records to table rows and back, and runs the SQL that moves them. The constructor derives
 * the column list and the statement texts from a layout, whose column order mapObject and mapRow
 * must both follow. A write goes through mapObject and p_writeRow to the database the getter
 * supplies; a read goes through p_list or objectForKey, which hand rows to mapRow. Failures are
 * reported in the error argument, with -1 from writes and an empty result from reads.
 * CVXMakeTypedStorager picks the storager for a code; codes without a table of their own share one
 * key/value table of tagged text.
 */
#include "storage/CVXCoreDataTypedStorager.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "core/CVXConversationInfo.h"
#include "core/CVXDataStorager.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXMessage.h"

using storage::SQLiteDatabase;
using storage::SQLiteError;
using Kind = CVXAttributeKind;

namespace {

// SQLite's "generic error" code, for failures found before SQLite runs.
constexpr int64_t kMisuse = 21;

void fail(CVXStatusInfo& error, const SQLiteError& e) {
    CVXStatusInfo::fail(&error, e.code, e.message);
}

// Quotes a name but does not double a quote inside it, so layout names must contain none. Column
// names given by callers are first resolved by p_knownAttribute, and the layout's own spelling
// goes into the SQL; values are bound as parameters.
std::string sqlName(const std::string& name) {
    return "\"" + name + "\"";
}

// Accepts only a string that is a whole number from end to end: "12" and "-3" parse, while "",
// "12a", " 12", "+12" and anything beyond 64 bits give nullopt.
std::optional<int64_t> parseInteger(std::string_view s) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) {
        return std::nullopt;
    }
    return v;
}

// Expects a bool or a number; both callers check that first. Doubles take the shortest text that
// reads back to the same value, whatever the locale: 2.5 gives "2.5" and 3.0 gives "3".
std::string numberText(const CVXValue& v) {
    switch (v.type()) {
        case CVXValue::Type::Bool:
            return v.toBool() ? "1" : "0";
        case CVXValue::Type::Int:
            return std::to_string(v.toInt64());
        case CVXValue::Type::UInt:
            return std::to_string(v.toUInt64());
        default: {
            char buf[64];
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.toDouble());
            return ec == std::errc() ? std::string(buf, p) : "0";
        }
    }
}

// Date columns hold a count of microseconds, so 1500000 is 1.5 seconds after the epoch of the Date
// type. A change of unit here would misread the rows already stored.
CVXValue::Date dateFromMicroseconds(int64_t us) {
    return CVXValue::Date(std::chrono::microseconds(us));
}

// The property is the name an expando record uses for the column. Storagers with mappers of their
// own leave it empty, as they address columns by position.
CVXAttribute text(std::string column, std::string property) {
    return {std::move(column), Kind::Text, std::move(property)};
}
CVXAttribute attr(std::string column, Kind kind, std::string property) {
    return {std::move(column), kind, std::move(property)};
}
// A date column filled with the current time at each store. It has no property, so the expando
// mapper neither takes it from the record nor gives it back.
CVXAttribute stamp(std::string column) {
    return {std::move(column), Kind::Date, {}, true};
}

}  // namespace

// Builds the fixed statements once, so that an operation only binds values. A layout with columns
// identifier, type and timestamp gives VALUES (?1, ?2, ?3) and, with identifier as key, an update
// of type and timestamp from the excluded row. SQLite accepts the ON CONFLICT clause only if the
// table declares the key column unique.
CVXAbstractCoreDataTypedStorager::CVXAbstractCoreDataTypedStorager(CVXEntityLayout layout)
    : layout_(std::move(layout)) {
    std::string placeholders;
    std::string updates;
    for (size_t i = 0; i < layout_.attributes.size(); ++i) {
        const auto& a = layout_.attributes[i];
        if (i) {
            columnList_ += ", ";
            placeholders += ", ";
        }
        columnList_ += sqlName(a.column);
        // Placeholders count from 1 in layout order, which is why a mapper must push exactly one
        // value per attribute, in that order.
        placeholders += "?" + std::to_string(i + 1);
        // The key needs no update, since a conflict means that it is equal already, and a column
        // marked keptOnUpdate retains what the first insert wrote. At least one other column must
        // remain, or the SET list would be empty and the statement invalid.
        if (a.column != layout_.keyColumn && !a.keptOnUpdate) {
            updates += (updates.empty() ? "" : ", ") + sqlName(a.column) + " = excluded." +
                       sqlName(a.column);
        }
    }
    const std::string table = sqlName(layout_.entity);
    const std::string key = sqlName(layout_.keyColumn);
    const std::string insert =
        "INSERT INTO " + table + " (" + columnList_ + ") VALUES (" + placeholders + ")";
    // An update in place, not INSERT OR REPLACE, which would delete the old row: the row keeps its
    // rowid, on which p_list breaks ties, and its keptOnUpdate columns.
    upsertSQL_ = insert + " ON CONFLICT(" + key + ") DO UPDATE SET " + updates;
    // A taken key leaves the old row untouched and counts as zero changes, which is how
    // insertObject tells an insert from a row that was already there.
    insertSQL_ = insert + " ON CONFLICT(" + key + ") DO NOTHING";
    lookupSQL_ = "SELECT " + columnList_ + " FROM " + table + " WHERE " + key + " = ?1 LIMIT 1";
    removeKeySQL_ = "DELETE FROM " + table + " WHERE " + key + " = ?1";
}

// An empty getter is ignored, so one set earlier stays in force.
void CVXAbstractCoreDataTypedStorager::setManagedObjectContextGetter(ContextGetter getter) {
    if (getter) {
        getter_ = std::move(getter);
    }
}

const CVXAttribute* CVXAbstractCoreDataTypedStorager::attributeNamed(
    std::string_view column) const {
    for (const auto& a : layout_.attributes) {
        if (a.column == column) {
            return &a;
        }
    }
    return nullptr;
}

// Resolves a column name given by a caller and reports an unknown one as an error, before any SQL
// is built. The result points into layout_ and lives as long as the storager.
const CVXAttribute* CVXAbstractCoreDataTypedStorager::p_knownAttribute(std::string_view column,
                                                                       CVXStatusInfo& error) const {
    const CVXAttribute* a = attributeNamed(column);
    if (!a) {
        CVXStatusInfo::fail(
            &error, kMisuse,
            "unknown attribute \"" + std::string(column) + "\" of " + layout_.entity);
    }
    return a;
}

// Asks the getter anew for each operation and keeps no pointer, so a database opened or switched
// in between is picked up by the next call. A null result means that the error is already set.
SQLiteDatabase* CVXAbstractCoreDataTypedStorager::p_context(CVXStatusInfo& error) const {
    SQLiteDatabase* db = getter_ ? getter_() : nullptr;
    if (!db) {
        CVXStatusInfo::fail(&error, kMisuse, "no record store is open");
    }
    return db;
}

// Brings a value into the form its column stores, or null where the kind cannot hold it. Search
// values pass through the same conversion, so the string "12" finds the integer 12 in an Integer
// column. A value that converts to null matches no row in an equality test, because SQL never
// finds anything equal to NULL.
CVXValue CVXAbstractCoreDataTypedStorager::columnValue(const CVXValue& v, CVXAttributeKind kind) {
    switch (kind) {
        case Kind::Text:
            if (v.isString()) {
                return v;
            }
            return v.isNumber() || v.isBool() ? CVXValue(numberText(v)) : CVXValue();
        case Kind::Integer:
            if (v.isBool() || v.isNumber()) {
                // Only doubles are converted; a bool or an integer of either sign type passes on
                // as it is.
                return v.type() == CVXValue::Type::Double ? CVXValue(v.toInt64()) : v;
            }
            if (v.isString()) {
                auto n = parseInteger(*v.stringPtr());
                return n ? CVXValue(*n) : CVXValue();
            }
            return {};
        case Kind::Boolean:
            return v.isBool() || v.isNumber() ? CVXValue(v.toBool()) : CVXValue();
        case Kind::Date:
            return v.isDate() ? v : CVXValue();
        case Kind::Code:
            // Codes are 32 bits wide; higher bits of a larger number are dropped.
            return v.isNumber() ? CVXValue(static_cast<uint32_t>(v.toUInt64())) : CVXValue();
        case Kind::Any:
            // SQLite has no boolean type, so a bool becomes 1 or 0 here and is read back from an
            // Any column as a number.
            if (v.isBool()) {
                return CVXValue(v.toInt64());
            }
            return v.isString() || v.isNumber() ? v : CVXValue();
    }
    return {};
}

// The way back from column to record. Null is tested before the kind, so a missing Boolean stays
// missing instead of reading as false, and a missing Integer does not turn into 0.
CVXValue CVXAbstractCoreDataTypedStorager::recordValue(const CVXValue& s, CVXAttributeKind kind) {
    if (s.isNull()) {
        return {};
    }
    switch (kind) {
        case Kind::Text:
            return s.isString() ? s : CVXValue(s.toString());
        case Kind::Integer:
            return s.isNumber() ? CVXValue(s.toInt64()) : s;
        case Kind::Boolean:
            return CVXValue(s.toBool());
        case Kind::Date:
            // Anything but an integer count of microseconds reads as no date.
            return s.isInteger() ? CVXValue(dateFromMicroseconds(s.toInt64())) : CVXValue();
        case Kind::Code:
            return CVXValue(static_cast<uint32_t>(s.toUInt64()));
        case Kind::Any:
            return s;
    }
    return {};
}

int64_t CVXAbstractCoreDataTypedStorager::storeObject(const CVXValue& record, std::string_view key,
                                                      CVXStatusInfo& error) {
    return p_writeRow(upsertSQL_, record, key, error);
}

int64_t CVXAbstractCoreDataTypedStorager::insertObject(const CVXValue& record, std::string_view key,
                                                       CVXStatusInfo& error) {
    return p_writeRow(insertSQL_, record, key, error);
}

// The shared body of storeObject and insertObject, which differ only in the statement. Answers the
// rows changed, 0 if the mapper refuses the record, or -1 with the error set. For an insert, 0
// therefore means either a taken key or a refused record, and neither sets an error.
int64_t CVXAbstractCoreDataTypedStorager::p_writeRow(const std::string& sql, const CVXValue& record,
                                                     std::string_view key, CVXStatusInfo& error) {
    // Checked before the record is mapped, so without an open database even a record of the wrong
    // kind reports a failure.
    SQLiteDatabase* db = p_context(error);
    if (!db) {
        return -1;
    }
    std::vector<CVXValue> row;
    row.reserve(layout_.attributes.size());
    if (!mapObject(record, key, row)) {
        return 0;  // not a record of this kind: nothing to keep
    }
    return p_executeCountingChanges(*db, sql, row, error);
}

// Matches on the key alone, without consulting scope(). The key is unique in its table, so the
// answer is 1 or 0, or -1 on failure.
int64_t CVXAbstractCoreDataTypedStorager::removeObjectForKey(std::string_view key,
                                                             CVXStatusInfo& error) {
    SQLiteDatabase* db = p_context(error);
    if (!db) {
        return -1;
    }
    return p_executeCountingChanges(*db, removeKeySQL_, {std::string(key)}, error);
}

int64_t CVXAbstractCoreDataTypedStorager::p_executeCountingChanges(
    SQLiteDatabase& db, const std::string& sql, const std::vector<CVXValue>& params,
    CVXStatusInfo& error) {
    SQLiteError e;
    if (!db.execute(sql, params, e)) {
        fail(error, e);
        return -1;
    }
    // Read straight after the statement, because SQLite's count is that of the latest insert,
    // update or delete on the connection; another write in between would replace it.
    return db.changes();
}

// For a storager with a scope this empties only its own part of the table: the key/value storager
// of one type leaves the rows of the other types alone.
int64_t CVXAbstractCoreDataTypedStorager::removeAllObjects(CVXStatusInfo& error) {
    SQLiteDatabase* db = p_context(error);
    if (!db) {
        return -1;
    }
    std::string sql = "DELETE FROM " + sqlName(layout_.entity);
    std::vector<CVXValue> params;
    if (auto s = scope()) {
        sql += " WHERE " + sqlName(s->first) + " = ?1";
        params.push_back(s->second);
    }
    return p_executeCountingChanges(*db, sql, params, error);
}

// Removes the rows whose column equals the converted value. The attribute is resolved before the
// database is asked for, so an unknown name fails even with no store open.
int64_t CVXAbstractCoreDataTypedStorager::removeObjectsWhere(std::string_view attribute,
                                                             const CVXValue& value,
                                                             CVXStatusInfo& error) {
    const CVXAttribute* a = p_knownAttribute(attribute, error);
    if (!a) {
        return -1;
    }
    SQLiteDatabase* db = p_context(error);
    if (!db) {
        return -1;
    }
    std::string sql =
        "DELETE FROM " + sqlName(layout_.entity) + " WHERE " + sqlName(a->column) + " = ?1";
    std::vector<CVXValue> params{columnValue(value, a->kind)};
    if (auto s = scope()) {
        // The number is fixed at ?2 because the condition above always takes exactly one
        // parameter.
        sql += " AND " + sqlName(s->first) + " = ?2";
        params.push_back(s->second);
    }
    return p_executeCountingChanges(*db, sql, params, error);
}

// Gives null both for a key that is not there and for a failure; only the error argument tells
// them apart. The lookup is by key alone and has LIMIT 1, so the row callback runs at most once.
CVXValue CVXAbstractCoreDataTypedStorager::objectForKey(std::string_view key,
                                                        CVXStatusInfo& error) {
    SQLiteDatabase* db = p_context(error);
    if (!db) {
        return {};
    }
    CVXValue record;
    SQLiteError e;
    if (!db->query(
            lookupSQL_, {std::string(key)},
            [&](const storage::SQLiteRowView& row) { record = mapRow(row); }, e)) {
        fail(error, e);
        return {};
    }
    return record;
}

// The one query builder behind all list reads. Conditions in `where` must number their parameters
// from ?1 in the order of `params`; the scope, limit and offset then take the next numbers. One
// condition plus a scope gives ?1 and ?2, then LIMIT ?3 OFFSET ?4; a cursor without a scope uses
// ?1 to ?3, then ?4 and ?5. A scope is joined with AND, so a condition containing a bare OR would
// need its own parentheses.
CVXValue::List CVXAbstractCoreDataTypedStorager::p_list(
    std::string where, std::vector<CVXValue> params, const std::string& sortColumn, bool ascending,
    int64_t start, int64_t limit, CVXStatusInfo& error, const std::string& tieColumn) {
    SQLiteDatabase* db = p_context(error);
    if (!db) {
        return {};
    }
    if (auto s = scope()) {
        where += (where.empty() ? "" : " AND ") + sqlName(s->first) + " = ?" +
                 std::to_string(params.size() + 1);
        params.push_back(s->second);
    }
    // One direction serves both the sort and the tie column. Paging by cursor relies on this,
    // since its row comparison orders the two columns the same way.
    const char* direction = ascending ? " ASC" : " DESC";
    // The tie column (rowid unless a caller pages by key) keeps equal sort
    // values in a stable order.
    std::string tie = tieColumn == "rowid" ? tieColumn : sqlName(tieColumn);
    std::string sql = "SELECT " + columnList_ + " FROM " + sqlName(layout_.entity) +
                      (where.empty() ? "" : " WHERE " + where) + " ORDER BY " +
                      sqlName(sortColumn) + direction + ", " + tie + direction + " LIMIT ?" +
                      std::to_string(params.size() + 1) + " OFFSET ?" +
                      std::to_string(params.size() + 2);
    // SQLite takes a negative LIMIT as no limit, so a limit of 0 or less lists everything; a
    // negative start counts as 0.
    params.emplace_back(limit > 0 ? limit : int64_t{-1});
    params.emplace_back(start > 0 ? start : int64_t{0});
    CVXValue::List out;
    if (limit > 0) {
        // The cap keeps a very large limit from reserving memory for rows that may not exist;
        // beyond 1024 records the list grows by itself.
        out.reserve(static_cast<size_t>(std::min<int64_t>(limit, 1024)));
    }
    // Each row becomes its record as it is stepped, without a row of its own.
    SQLiteError e;
    if (!db->query(
            sql, params,
            [&](const storage::SQLiteRowView& row) {
                CVXValue record = mapRow(row);
                // A row the mapper cannot turn into a record is skipped after SQLite has counted
                // it, so a page can hold fewer records than its limit although more rows follow.
                if (!record.isNull()) {
                    out.push_back(std::move(record));
                }
            },
            e)) {
        fail(error, e);
        // Records read before the failure are dropped, so a caller never takes part of a list for
        // the whole.
        return {};
    }
    return out;
}

CVXValue::List CVXAbstractCoreDataTypedStorager::objects(CVXStatusInfo& error) {
    return p_list({}, {}, layout_.sortColumn, layout_.sortAscending, 0, 0, error);
}

CVXValue::List CVXAbstractCoreDataTypedStorager::objectsStartAt(int64_t start, int64_t limit,
                                                                CVXStatusInfo& error) {
    return p_list({}, {}, layout_.sortColumn, layout_.sortAscending, start, limit, error);
}

CVXValue::List CVXAbstractCoreDataTypedStorager::objectsWhere(std::string_view attribute,
                                                              const CVXValue& value,
                                                              CVXStatusInfo& error) {
    const CVXAttribute* a = p_knownAttribute(attribute, error);
    if (!a) {
        return {};
    }
    return p_list(sqlName(a->column) + " = ?1", {columnValue(value, a->kind)}, layout_.sortColumn,
                  layout_.sortAscending, 0, 0, error);
}

CVXValue::List CVXAbstractCoreDataTypedStorager::objectsWhere(std::string_view attribute,
                                                              const CVXValue& value,
                                                              std::string_view sortBy,
                                                              bool ascending, int64_t start,
                                                              int64_t limit, CVXStatusInfo& error) {
    const CVXAttribute* a = p_knownAttribute(attribute, error);
    // The sort column is looked up only if the filter column was found, so the error names the
    // first unknown one, and the single null test below covers both.
    const CVXAttribute* s = a ? p_knownAttribute(sortBy, error) : nullptr;
    if (!s) {
        return {};
    }
    return p_list(sqlName(a->column) + " = ?1", {columnValue(value, a->kind)}, s->column, ascending,
                  start, limit, error);
}

// Pages by position in the order instead of by offset, so rows added or removed before the cursor
// do not shift the next page. Without a cursor it reads the first page. Ties are broken by the
// key, not the rowid, because the key is what a cursor carries.
CVXValue::List CVXAbstractCoreDataTypedStorager::objectsWhere(
    std::string_view attribute, const CVXValue& value, std::string_view sortBy, bool ascending,
    const std::optional<CVXPageCursor>& after, int64_t limit, CVXStatusInfo& error) {
    const CVXAttribute* a = p_knownAttribute(attribute, error);
    const CVXAttribute* s = a ? p_knownAttribute(sortBy, error) : nullptr;
    if (!s) {
        return {};
    }
    std::string where = sqlName(a->column) + " = ?1";
    std::vector<CVXValue> params{columnValue(value, a->kind)};
    // Ascending after sort value 500 and key "b", the next rows are those with 500 and a key above
    // "b", then those above 500. Comparing the sort value alone would either skip the other rows
    // with 500 or repeat them.
    if (after) {
        // A row value comparison walks the (sort, key) index from the cursor.
        where += " AND (" + sqlName(s->column) + ", " + sqlName(layout_.keyColumn) + ") " +
                 (ascending ? ">" : "<") + " (?2, ?3)";
        params.push_back(columnValue(after->sortValue, s->kind));
        params.emplace_back(after->key);
    }
    return p_list(std::move(where), std::move(params), s->column, ascending, 0, limit, error,
                  layout_.keyColumn);
}

// Expando records.

bool CVXExpandoTypedStorager::mapObject(const CVXValue& record, std::string_view key,
                                        std::vector<CVXValue>& row) const {
    auto object = record.object<CVXExpandoObject>();
    if (!object) {
        return false;
    }
    // Each attribute yields one value, in layout order. The key column takes the key argument and
    // not the record's own property, so a record reads back with the key it was stored under. A
    // property that reads as null is written as null over the old value: a store replaces a record
    // and does not merge into it.
    for (const auto& a : layout().attributes) {
        if (a.column == layout().keyColumn) {
            row.emplace_back(std::string(key));
        } else if (a.stampedOnStore) {
            row.push_back(CVXValue::currentDate());
        } else {
            row.push_back(columnValue(object->property(a.property), a.kind));
        }
    }
    return true;
}

// Column i of the row is attribute i, because the select list is built from the same layout. Null
// columns set no property on the record.
CVXValue CVXExpandoTypedStorager::mapRow(const storage::SQLiteRowView& row) const {
    auto object = CVXExpandoObject::expando();
    const auto& attributes = layout().attributes;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const auto& a = attributes[i];
        // Columns without a property, such as store stamps, serve sorting and filtering only.
        if (a.property.empty()) {
            continue;
        }
        CVXValue v = recordValue(row.value(static_cast<int>(i)), a.kind);
        if (!v.isNull()) {
            object->setProperty(a.property, std::move(v));
        }
    }
    return CVXValue(object);
}

// Conversations.

CVXConversationStorager::CVXConversationStorager()
    : CVXAbstractCoreDataTypedStorager(
          {"ConversationEntity",
           "identifier",
           {text("identifier", {}), text("target_identifier", {}),
            attr("target_type", Kind::Code, {}), attr("unread_count", Kind::Integer, {}),
            text("last_message", {}), attr("timestamp", Kind::Date, {})},
           "timestamp",
           false}) {}

// A conversation without a target is refused before anything is pushed, so the write ends with no
// row changed. The order of the values below must match the layout and the Column enum.
bool CVXConversationStorager::mapObject(const CVXValue& record, std::string_view key,
                                        std::vector<CVXValue>& row) const {
    auto info = record.object<CVXConversationInfo>();
    if (!info || !info->target()) {
        return false;
    }
    const auto& target = *info->target();
    row.emplace_back(std::string(key));
    row.push_back(target.identifier() ? CVXValue(*target.identifier()) : CVXValue());
    row.emplace_back(target.type());
    row.emplace_back(info->unreadCount());
    row.emplace_back(info->lastMessage());
    row.push_back(info->lastMessageTime() ? CVXValue(*info->lastMessageTime()) : CVXValue());
    return true;
}

// Columns in layout order.
namespace conversation {
// These positions index the select list. A column added, removed or moved in the layout needs the
// same change here and in mapObject, or fields would be read from their neighbours.
enum Column { Identifier, TargetIdentifier, TargetType, UnreadCount, LastMessage, Timestamp };
}

CVXValue CVXConversationStorager::mapRow(const storage::SQLiteRowView& row) const {
    using namespace conversation;
    // A null identifier column becomes nullopt, as mapObject wrote it, so a target without an
    // identifier stays distinct from one whose identifier is empty.
    auto target = CVXInteractionTarget::targetWithType(
        static_cast<CVXFourCC>(row.value(TargetType).toUInt64()),
        row.isNull(TargetIdentifier)
            ? std::nullopt
            : std::optional<std::string>(row.value(TargetIdentifier).toString()));
    auto info = std::make_shared<CVXConversationInfo>(std::move(target));
    info->setUnreadCount(row.value(UnreadCount).toInt64());
    info->setLastMessage(row.value(LastMessage).toString());
    // A null timestamp leaves the conversation without a last message time instead of giving it
    // the epoch.
    if (row.isInteger(Timestamp)) {
        info->setLastMessageTime(dateFromMicroseconds(row.integer(Timestamp)));
    }
    return CVXValue(info);
}

// Messages.

CVXMessageStorager::CVXMessageStorager()
    : CVXAbstractCoreDataTypedStorager(
          {"MessageEntity",
           "identifier",
           {text("identifier", {}), text("peer", {}), text("metadata", {}),
            attr("type", Kind::Code, {}), attr("timestamp", Kind::Date, {}),
            attr("status", Kind::Code, {})},
           "timestamp",
           true}) {}

bool CVXMessageStorager::mapObject(const CVXValue& record, std::string_view key,
                                   std::vector<CVXValue>& row) const {
    // One count on the record while it is read, not a second for its class.
    const auto object = record.object();
    if (!object) {
        return false;
    }
    // The archive's own kinds by their exact class, which costs a compare;
    // the search of a class tree with two bases only for the others.
    const CVXObject& o = *object;
    const CVXMessage* message = nullptr;
    // The typeid tests match the exact class only; a class derived from either one goes through
    // the dynamic_cast, which also gives null for objects that are no messages.
    if (typeid(o) == typeid(CVXChatMessage)) {
        message = static_cast<const CVXChatMessage*>(&o);
    } else if (typeid(o) == typeid(CVXNotificationMessage)) {
        message = static_cast<const CVXNotificationMessage*>(&o);
    } else {
        message = dynamic_cast<const CVXMessage*>(&o);
    }
    if (!message) {
        return false;
    }
    row.emplace_back(std::string(key));
    row.emplace_back(message->peer());
    row.emplace_back(message->metadataJSONString());
    row.emplace_back(message->type());
    row.push_back(message->time() ? CVXValue(*message->time()) : CVXValue());
    row.emplace_back(message->status());
    return true;
}

namespace message {
// Must stay in step with the layout and with the order in which mapObject pushes its values.
enum Column { Identifier, Peer, Metadata, Type, Timestamp, Status };
}

CVXValue CVXMessageStorager::mapRow(const storage::SQLiteRowView& row) const {
    using namespace message;
    // A page shows a few fields of a few of its rows: each row's text is read
    // when its message is first used, and a message stored again untouched
    // writes the same text without reading it.
    std::string metadata = row.isText(Metadata) ? std::string(row.text(Metadata)) : std::string();
    std::shared_ptr<CVXMessage> message;
    // The stored type code decides which class is built, so it is read before any other field is
    // set.
    switch (static_cast<CVXFourCC>(row.value(Type).toUInt64())) {
        case kCVXMessageTypeChat:
            message = std::make_shared<CVXChatMessage>(std::move(metadata));
            break;
        case kCVXMessageTypeNotification:
            message = std::make_shared<CVXNotificationMessage>();
            message->deferMetadataJSONString(std::move(metadata));
            break;
        default:
            return {};  // only chat messages and notifications are kept
    }
    // A text column is copied directly, without a CVXValue in between; any other column type goes
    // through its string form.
    auto text = [&row](int column) {
        return row.isText(column) ? std::string(row.text(column)) : row.value(column).toString();
    };
    message->setIdentifier(text(Identifier));
    message->setPeer(text(Peer));
    if (row.isInteger(Timestamp)) {
        message->setTime(dateFromMicroseconds(row.integer(Timestamp)));
    }
    message->setStatus(static_cast<CVXFourCC>(row.value(Status).toUInt64()));
    return CVXValue(message);
}

// Expando-based layouts.

CVXUserInfoStorager::CVXUserInfoStorager()
    : CVXExpandoTypedStorager({"UserEntity",
                               "loginname",
                               {attr("identifier", Kind::Any, "identifier"),
                                text("avatar", "avatar"),
                                text("boatcard", "boatcard"),
                                text("room", "room"),
                                text("loginname", "loginname"),
                                text("realname", "realname"),
                                text("nickname", "nickname"),
                                text("phone", "phone"),
                                attr("sex", Kind::Integer, "sex"),
                                text("signature", "signature"),
                                attr("age", Kind::Integer, "age"),
                                text("constellation", "constellation"),
                                text("country", "country"),
                                text("city", "city"),
                                text("hobby", "hobby"),
                                text("room_telephone", "roomTelephone"),
                                attr("can_search_by_phone", Kind::Integer, "canSearchByPhone"),
                                attr("hide_room_telephone", Kind::Integer, "hideRoomTelephone"),
                                attr("can_search", Kind::Integer, "canSearch"),
                                text("peer", "peer"),
                                attr("usertype", Kind::Integer, "usertype"),
                                stamp("timestamp"),
                                text("pinyinname", "pinyinname")},
                               "timestamp",
                               true}) {}

// Lists run by name. The creation time comes from the record's createTime property, so storing a
// group again does not stamp it anew.
CVXGroupStorager::CVXGroupStorager()
    : CVXExpandoTypedStorager(
          {"GroupEntity",
           "identifier",
           {text("identifier", "identifier"), attr("openness", Kind::Integer, "openness"),
            text("owner", "owner"), text("name", "name"), text("logo", "logo"),
            attr("member_count", Kind::Integer, "memberCount"), text("subject", "subject"),
            attr("category", Kind::Integer, "category"), text("summary", "summary"),
            attr("create_time", Kind::Date, "createTime")},
           "name",
           true}) {}

CVXPublicStorager::CVXPublicStorager()
    : CVXExpandoTypedStorager({"PublicEntity",
                               "identifier",
                               {text("identifier", "identifier"), text("name", "name"),
                                text("summary", "summary"), text("avatar", "avatar")},
                               "name",
                               true}) {}

// The timestamp is stamped at each store and lists run descending, so the entry stored last comes
// first, and storing an old one again moves it to the front.
CVXRosterStorager::CVXRosterStorager()
    : CVXExpandoTypedStorager(
          {"RosterEntity",
           "identifier",
           {text("identifier", "identifier"), attr("type", Kind::Code, "type"), stamp("timestamp")},
           "timestamp",
           false}) {}

// Here the timestamp is the record's own property and not a store stamp, so storing a request
// again keeps its place as long as the record carries the same time. SQLite sorts rows without a
// timestamp first in this ascending order.
CVXFriendApplyStorager::CVXFriendApplyStorager()
    : CVXExpandoTypedStorager(
          {"FriendApplyEntity",
           "identifier",
           {text("identifier", "identifier"), text("reason", "reason"),
            attr("agreed", Kind::Boolean, "agreed"), attr("timestamp", Kind::Date, "timestamp")},
           "timestamp",
           true}) {}

// The entity string is used as the table name exactly as spelled, so it can change only together
// with the table in the schema.
CVXCabinVisibleStorager::CVXCabinVisibleStorager()
    : CVXExpandoTypedStorager(
          {"CabinVislbleEntity",
           "identifier",
           {text("identifier", "identifier"), text("username", "username"),
            text("friendname", "friendname"), attr("cabinvisible", Kind::Boolean, "cabinvisible")},
           "username",
           false}) {}

// Rows are keyed by guid while identifier is an ordinary column, so several calls with the same
// identifier are kept side by side, latest first.
CVXCallHistoryStorager::CVXCallHistoryStorager()
    : CVXExpandoTypedStorager(
          {"CallHistoryEntity",
           "guid",
           {text("guid", "guid"), text("identifier", "identifier"),
            attr("type", Kind::Integer, "type"), attr("call_type", Kind::Integer, "callType"),
            attr("duration", Kind::Integer, "duration"), attr("missed", Kind::Boolean, "missed"),
            attr("timestamp", Kind::Date, "timestamp")},
           "timestamp",
           false}) {}

// Key/value rows.

CVXAnyStorager::CVXAnyStorager(CVXFourCC type)
    : CVXAbstractCoreDataTypedStorager({"AnyKeyValueEntity",
                                        "key",
                                        {text("key", {}),
                                         text("value", {}),
                                         {"type", Kind::Code, {}, false, true},
                                         stamp("timestamp")},
                                        "timestamp",
                                        true}),
      type_(type) {}

namespace {
// The tags tell scalars apart in the one text column. Stored rows contain them, so changing a tag
// would make existing values unreadable.
constexpr std::string_view kStringTag = "#string#";
constexpr std::string_view kNumberTag = "#number#";
constexpr std::string_view kDateTag = "#date#";
}  // namespace

// The string hi becomes "#string#hi", 7 becomes "#number#7" and true becomes "#number#1", which
// reads back as the integer 1. Lists and maps are stored as plain JSON, which starts with a
// bracket or brace and so cannot be mistaken for a tag. For any other type nullopt makes mapObject
// refuse the record.
std::optional<std::string> CVXAnyStorager::stringFromObject(const CVXValue& value) {
    switch (value.type()) {
        case CVXValue::Type::String:
            return std::string(kStringTag) + *value.stringPtr();
        case CVXValue::Type::Bool:
        case CVXValue::Type::Int:
        case CVXValue::Type::UInt:
        case CVXValue::Type::Double:
            return std::string(kNumberTag) + numberText(value);
        case CVXValue::Type::Date:
            return CVXExpandoObject::dateText(*value.toDate());
        case CVXValue::Type::List:
        case CVXValue::Type::Map:
            return value.toJsonText();
        default:
            return std::nullopt;
    }
}

// Tests the tags first and tries JSON last. Text that has no tag and does not parse as JSON gives
// null. Comparing through substr also holds for text shorter than a tag, as it cuts at the end of
// the text.
CVXValue CVXAnyStorager::objectFromString(std::string_view text) {
    if (text.substr(0, kStringTag.size()) == kStringTag) {
        return std::string(text.substr(kStringTag.size()));
    }
    if (text.substr(0, kNumberTag.size()) == kNumberTag) {
        // The whole-number part, as the number was read when it was written:
        // "2.5" reads 2, and text that is no number reads 0.
        std::string_view rest = text.substr(kNumberTag.size());
        size_t i = 0;
        // from_chars skips no blanks and takes no plus sign, so both are removed by hand.
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) {
            ++i;
        }
        rest.remove_prefix(i);
        if (!rest.empty() && rest[0] == '+') {
            rest.remove_prefix(1);
        }
        int64_t v = 0;
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        // from_chars leaves v unchanged when the number does not fit, so the nearest limit is set
        // here: the unsigned 18446744073709551615 reads as the largest int64_t.
        if (ec == std::errc::result_out_of_range) {
            v = !rest.empty() && rest[0] == '-' ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int64_t>::max();
        }
        (void)p;
        return CVXValue(v);
    }
    if (text.substr(0, kDateTag.size()) == kDateTag) {
        // The whole text is passed on, tag included.
        if (auto d = CVXExpandoObject::dateFromText(text)) {
            return *d;
        }
        return {};
    }
    auto parsed = CVXValue::parseJson(text);
    return parsed ? *parsed : CVXValue();
}

// Refuses values that have no text form; otherwise pushes key, value, type and timestamp in layout
// order. The type is the one this storager was made for.
bool CVXAnyStorager::mapObject(const CVXValue& record, std::string_view key,
                               std::vector<CVXValue>& row) const {
    auto text = stringFromObject(record);
    if (!text) {
        return false;
    }
    row.emplace_back(std::string(key));
    row.emplace_back(std::move(*text));
    row.emplace_back(type_);
    row.push_back(CVXValue::currentDate());
    return true;
}

// Only the value column goes into the record; the key, type and timestamp are not given back.
CVXValue CVXAnyStorager::mapRow(const storage::SQLiteRowView& row) const {
    constexpr int kValue = 1;  // key, value, type, timestamp
    return row.isText(kValue) ? objectFromString(row.text(kValue)) : CVXValue();
}

// Rows of all key/value types share one table, so p_list and the two bulk removals add this
// condition to stay within one type. Lookup, store and removal by key do not use it: a key is
// unique across the whole table, whatever its type.
std::optional<std::pair<std::string, CVXValue>> CVXAnyStorager::scope() const {
    return std::make_pair(std::string("type"), CVXValue(type_));
}

// Makes a new storager on each call and never returns null. A code not listed gets a key/value
// storager bound to that code, so a new record type works without a table of its own until a case
// is added for it.
std::shared_ptr<CVXAbstractCoreDataTypedStorager> CVXMakeTypedStorager(CVXFourCC type) {
    switch (type) {
        case kCVXRecordTypeConversation:
            return std::make_shared<CVXConversationStorager>();
        case kCVXRecordTypeMessage:
            return std::make_shared<CVXMessageStorager>();
        case kCVXRecordTypeUser:
            return std::make_shared<CVXUserInfoStorager>();
        case kCVXRecordTypeGroup:
            return std::make_shared<CVXGroupStorager>();
        case kCVXRecordTypePublic:
            return std::make_shared<CVXPublicStorager>();
        case kCVXRecordTypeRoster:
            return std::make_shared<CVXRosterStorager>();
        case kCVXRecordTypeFriendApply:
            return std::make_shared<CVXFriendApplyStorager>();
        case kCVXRecordTypeCabinVisible:
            return std::make_shared<CVXCabinVisibleStorager>();
        case kCVXRecordTypeCallHistory:
            return std::make_shared<CVXCallHistoryStorager>();
        default:
            return std::make_shared<CVXAnyStorager>(type);
    }
}
