#include "storage/CVXCoreDataStorager.h"

#include <cstdio>
#include <system_error>

#include "platform/foundation/FilePaths.h"

using storage::SQLiteDatabase;
using storage::SQLiteError;

namespace {

constexpr int64_t kRefusedIdentifier = 21;  // SQLite's "misuse"
constexpr int64_t kCannotOpen = 14;         // SQLite's "cannot open"

// The file of an account's records in the databases folder.
std::filesystem::path databaseFile(const std::filesystem::path& dir,
                                   const std::string& identifier) {
    return dir / (identifier + "_db.sqlite");
}

}  // namespace

const std::vector<SQLiteDatabase::Migration>& CVXCoreDataStorager::migrations() {
    // Frozen once released: later changes go into new migrations.
    static const std::vector<SQLiteDatabase::Migration> all = {
        [](SQLiteDatabase& db, SQLiteError& e) {
            return db.executeScript(R"sql(
CREATE TABLE "ConversationEntity" (
    "identifier" TEXT NOT NULL UNIQUE, "target_identifier" TEXT, "target_type" INTEGER,
    "unread_count" INTEGER, "last_message" TEXT, "timestamp" INTEGER);
CREATE INDEX "ConversationEntity_timestamp" ON "ConversationEntity" ("timestamp");

CREATE TABLE "MessageEntity" (
    "identifier" TEXT NOT NULL UNIQUE, "peer" TEXT, "metadata" TEXT, "type" INTEGER,
    "timestamp" INTEGER, "status" INTEGER);
CREATE INDEX "MessageEntity_peer_timestamp" ON "MessageEntity" ("peer", "timestamp");
CREATE INDEX "MessageEntity_timestamp" ON "MessageEntity" ("timestamp");

CREATE TABLE "UserEntity" (
    "identifier", "avatar" TEXT, "boatcard" TEXT, "room" TEXT,
    "loginname" TEXT NOT NULL UNIQUE, "realname" TEXT, "nickname" TEXT, "phone" TEXT,
    "sex" INTEGER, "signature" TEXT, "age" INTEGER, "constellation" TEXT, "country" TEXT,
    "city" TEXT, "hobby" TEXT, "room_telephone" TEXT, "can_search_by_phone" INTEGER,
    "hide_room_telephone" INTEGER, "can_search" INTEGER, "peer" TEXT, "usertype" INTEGER,
    "timestamp" INTEGER);
CREATE INDEX "UserEntity_identifier" ON "UserEntity" ("identifier");

CREATE TABLE "GroupEntity" (
    "identifier" TEXT NOT NULL UNIQUE, "openness" INTEGER, "owner" TEXT, "name" TEXT,
    "logo" TEXT, "member_count" INTEGER, "subject" TEXT, "category" INTEGER, "summary" TEXT,
    "create_time" INTEGER);

CREATE TABLE "PublicEntity" (
    "identifier" TEXT NOT NULL UNIQUE, "name" TEXT, "summary" TEXT, "avatar" TEXT);

CREATE TABLE "RosterEntity" (
    "identifier" TEXT NOT NULL UNIQUE, "type" INTEGER, "timestamp" INTEGER);
CREATE INDEX "RosterEntity_type" ON "RosterEntity" ("type", "timestamp");

CREATE TABLE "FriendApplyEntity" (
    "identifier" TEXT NOT NULL UNIQUE, "reason" TEXT, "agreed" INTEGER, "timestamp" INTEGER);

CREATE TABLE "CabinVislbleEntity" (
    "identifier" TEXT NOT NULL UNIQUE, "username" TEXT, "friendname" TEXT,
    "cabinvisible" INTEGER);

CREATE TABLE "CallHistoryEntity" (
    "guid" TEXT NOT NULL UNIQUE, "identifier" TEXT, "type" INTEGER, "call_type" INTEGER,
    "duration" INTEGER, "missed" INTEGER, "timestamp" INTEGER);
CREATE INDEX "CallHistoryEntity_timestamp" ON "CallHistoryEntity" ("timestamp");

CREATE TABLE "AnyKeyValueEntity" (
    "key" TEXT NOT NULL UNIQUE, "value" TEXT, "type" INTEGER, "timestamp" INTEGER);
CREATE INDEX "AnyKeyValueEntity_type_timestamp" ON "AnyKeyValueEntity" ("type", "timestamp");
)sql",
                                    e);
        },
    };
    return all;
}

CVXCoreDataStorager::CVXCoreDataStorager()
    : storagerQueue(CVXCreateTaggedQueue("queue.storager.coredata", queueTag)),
      storagerPath_(platform::foundation::FilePaths::documents() / "databases") {}

CVXCoreDataStorager::~CVXCoreDataStorager() {
    // Blocks queued before this one (save checks, a switch) run first.
    storagerQueue->sync([this] { p_closeStore(); });
}

void CVXCoreDataStorager::setStoragerIdentifier(const std::optional<std::string>& identifier,
                                                CVXStatusInfo* error) {
    if (!identifier) {
        return;
    }
    bool safe = platform::foundation::isSafeFileName(*identifier);
    if (!safe) {
        CVXStatusInfo::fail(
            error, kRefusedIdentifier,
            "refused account name for the record store: it cannot name a file safely");
        std::fprintf(stderr, "CVXCoreDataStorager: refused an unsafe account name\n");
    }
    std::string next = safe ? *identifier : std::string();
    dispatchAsyncOnQueue(storagerQueue, queueTag, [this, next, safe] {
        p_closeStore();
        std::lock_guard lock(identifierMutex_);
        storagerIdentifier_ = next;
        identifierRefused_ = !safe;
    });
}

std::string CVXCoreDataStorager::storagerIdentifier() const {
    std::lock_guard lock(identifierMutex_);
    return storagerIdentifier_;
}

void CVXCoreDataStorager::setStoragerPath(const std::filesystem::path& path) {
    if (path.empty()) {
        return;
    }
    dispatchSyncOnQueue(storagerQueue, queueTag, [&] { storagerPath_ = path; });
}

std::filesystem::path CVXCoreDataStorager::databaseStoreUrl() {
    std::filesystem::path dir;
    dispatchSyncOnQueue(storagerQueue, queueTag, [&] { dir = storagerPath_; });
    std::error_code ec;
    platform::foundation::createPrivateDirectories(dir, ec);
    return databaseFile(dir, storagerIdentifier());
}

std::shared_ptr<CVXAbstractCoreDataTypedStorager> CVXCoreDataStorager::storagerForType(
    CVXFourCC type) {
    std::lock_guard lock(storagersMutex_);
    auto& slot = storagers_[type];
    if (!slot) {
        slot = CVXMakeTypedStorager(type);
        slot->setManagedObjectContextGetter(
            [this]() -> SQLiteDatabase* { return p_onQueue() && db_.isOpen() ? &db_ : nullptr; });
    }
    return slot;
}

// Opening, transactions and the save rule (storager queue only).

bool CVXCoreDataStorager::p_ensureOpen(CVXStatusInfo* error) {
    if (db_.isOpen()) {
        return true;
    }
    std::string identifier;
    {
        std::lock_guard lock(identifierMutex_);
        if (identifierRefused_) {
            CVXStatusInfo::fail(error, kRefusedIdentifier,
                                "no record store is open: the account name was refused");
            return false;
        }
        identifier = storagerIdentifier_;
    }
    std::error_code ec;
    platform::foundation::createPrivateDirectories(storagerPath_, ec);
    // A failed open leaves the store closed; the next operation tries again.
    SQLiteError e;
    if (!db_.open(databaseFile(storagerPath_, identifier).string(), migrations(), e)) {
        CVXStatusInfo::fail(error, e.code ? e.code : kCannotOpen,
                            "the record store could not be opened: " + e.message);
        return false;
    }
    return true;
}

bool CVXCoreDataStorager::p_ensureTransaction(CVXStatusInfo* error) {
    if (db_.inTransaction()) {
        return true;
    }
    SQLiteError e;
    if (!db_.begin(e)) {
        CVXStatusInfo::fail(error, e.code, e.message);
        return false;
    }
    // Writes journalled but not in the open transaction were thrown out with
    // a transaction SQLite rolled back: apply them again.
    for (auto& op : journal_) {
        CVXStatusInfo status;
        if (op(&status) < 0) {
            db_.rollback();
            if (error) {
                *error = status;
            }
            return false;
        }
    }
    return true;
}

void CVXCoreDataStorager::p_write(WriteOp op, CVXStatusInfo* error) {
    if (!p_ensureOpen(error) || !p_ensureTransaction(error)) {
        return;
    }
    CVXStatusInfo status;
    int64_t changed = op(&status);
    if (changed > 0) {
        unsavedChanges_ += changed;
        journal_.push_back(std::move(op));
        return;
    }
    if (changed < 0) {
        // Only this caller's write failed. If SQLite ended the whole
        // transaction with it, the other callers' writes are applied again.
        if (!db_.inTransaction() && !journal_.empty()) {
            CVXStatusInfo ignored;
            if (!p_ensureTransaction(&ignored)) {
                std::fprintf(stderr, "CVXCoreDataStorager: reapplying writes failed: %s\n",
                             ignored.errorInfo().c_str());
            }
        }
        if (error) {
            *error = status;
        }
    }
}

int64_t CVXCoreDataStorager::numberOfUnsavedChanges() const {
    return p_onQueue() ? unsavedChanges_ : 0;
}

CVXStatusInfo CVXCoreDataStorager::save() {
    if (!p_onQueue() || !db_.isOpen() || (journal_.empty() && !db_.inTransaction())) {
        return CVXStatusInfo::succeed();
    }
    CVXStatusInfo status;
    if (!p_ensureTransaction(&status)) {
        return status;
    }
    SQLiteError e;
    if (!db_.commit(e)) {
        // The journal stays: the next save (or write) applies it again if
        // SQLite dropped the transaction, or commits the one still open.
        std::fprintf(stderr, "CVXCoreDataStorager: save failed: %s\n", e.message.c_str());
        CVXStatusInfo::fail(&status, e.code, e.message);
        return status;
    }
    journal_.clear();
    unsavedChanges_ = 0;
    return CVXStatusInfo::succeed();
}

void CVXCoreDataStorager::maybeSave(int32_t pendingCount) {
    if (!p_onQueue() || journal_.empty()) {
        return;
    }
    if (pendingCount == 0 || unsavedChanges_ >= kSaveThreshold) {
        (void)save();
    }
}

void CVXCoreDataStorager::p_closeStore() {
    if (db_.isOpen()) {
        CVXStatusInfo status = save();
        if (status.isError()) {
            // Never carried into another file: what could not be saved here
            // is dropped with the transaction.
            std::fprintf(stderr, "CVXCoreDataStorager: unsaved writes dropped at close: %s\n",
                         status.errorInfo().c_str());
        }
        db_.rollback();
        db_.close();
    }
    journal_.clear();
    unsavedChanges_ = 0;
}

void CVXCoreDataStorager::executeBlock(const std::function<void()>& block) {
    if (p_onQueue()) {
        block();
        return;
    }
    pendingRequests.fetch_add(1);
    storagerQueue->sync([this, &block] {
        block();
        storagerQueue->async([this] { maybeSave(pendingRequests.fetch_sub(1) - 1); });
    });
}

void CVXCoreDataStorager::scheduleBlock(std::function<void()> block) {
    if (p_onQueue()) {
        block();
        return;
    }
    pendingRequests.fetch_add(1);
    storagerQueue->async([this, block = std::move(block)] {
        block();
        maybeSave(pendingRequests.fetch_sub(1) - 1);
    });
}

// Operations.

template <class R, class F>
R CVXCoreDataStorager::p_read(F&& read, CVXStatusInfo* error) {
    R result{};
    dispatchSyncOnQueue(storagerQueue, queueTag, [&] {
        if (!p_ensureOpen(error)) {
            return;
        }
        if (!journal_.empty() && !db_.inTransaction()) {
            // Let the read see writes that must be applied again first.
            CVXStatusInfo ignored;
            (void)p_ensureTransaction(&ignored);
        }
        result = read();
    });
    return result;
}

void CVXCoreDataStorager::storeObject(const CVXValue& object, std::string_view key, CVXFourCC type,
                                      CVXStatusInfo* error) {
    if (object.isNull() || key.empty()) {
        return;
    }
    auto storager = storagerForType(type);
    executeBlock([&] {
        p_write([storager, object, k = std::string(key)](
                    CVXStatusInfo* e) { return storager->storeObject(object, k, e); },
                error);
    });
}

void CVXCoreDataStorager::removeObjectForKey(std::string_view key, CVXFourCC type,
                                             CVXStatusInfo* error) {
    if (key.empty()) {
        return;
    }
    auto storager = storagerForType(type);
    executeBlock([&] {
        p_write([storager, k = std::string(key)](
                    CVXStatusInfo* e) { return storager->removeObjectForKey(k, e); },
                error);
    });
}

void CVXCoreDataStorager::removeAllObjectsForType(CVXFourCC type, CVXStatusInfo* error) {
    auto storager = storagerForType(type);
    executeBlock([&] {
        p_write([storager](CVXStatusInfo* e) { return storager->removeAllObjects(e); }, error);
    });
}

void CVXCoreDataStorager::removeObjectsForType(CVXFourCC type, std::string_view attribute,
                                               const CVXValue& value, CVXStatusInfo* error) {
    auto storager = storagerForType(type);
    if (!storager->attributeNamed(attribute)) {
        // Checked here too, so that a refused name costs no transaction.
        (void)storager->removeObjectsWhere(attribute, value, error);
        return;
    }
    executeBlock([&] {
        p_write([storager, a = std::string(attribute),
                 value](CVXStatusInfo* e) { return storager->removeObjectsWhere(a, value, e); },
                error);
    });
}

CVXValue CVXCoreDataStorager::objectForKey(std::string_view key, CVXFourCC type,
                                           CVXStatusInfo* error) {
    if (key.empty()) {
        return {};
    }
    auto storager = storagerForType(type);
    return p_read<CVXValue>([&] { return storager->objectForKey(key, error); }, error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, CVXStatusInfo* error) {
    auto storager = storagerForType(type);
    return p_read<CVXValue::List>([&] { return storager->objects(error); }, error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, int64_t start, int64_t limit,
                                                   CVXStatusInfo* error) {
    auto storager = storagerForType(type);
    return p_read<CVXValue::List>([&] { return storager->objectsStartAt(start, limit, error); },
                                  error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                   const CVXValue& value, CVXStatusInfo* error) {
    auto storager = storagerForType(type);
    return p_read<CVXValue::List>([&] { return storager->objectsWhere(attribute, value, error); },
                                  error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                   const CVXValue& value, std::string_view sortBy,
                                                   bool ascending, int64_t start, int64_t limit,
                                                   CVXStatusInfo* error) {
    auto storager = storagerForType(type);
    return p_read<CVXValue::List>(
        [&] {
            return storager->objectsWhere(attribute, value, sortBy, ascending, start, limit, error);
        },
        error);
}
