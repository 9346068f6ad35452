#include "storage/CVXCoreDataStorager.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <set>
#include <system_error>
#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/IdleRun.h"
#include "platform/foundation/FilePaths.h"
#include "platform/log/Log.h"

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
        // Pages of one conversation walk this index from the last row shown.
        [](SQLiteDatabase& db, SQLiteError& e) {
            return db.executeScript(
                R"sql(CREATE INDEX "MessageEntity_peer_timestamp_identifier"
    ON "MessageEntity" ("peer", "timestamp", "identifier");
DROP INDEX "MessageEntity_peer_timestamp";)sql",
                e);
        },
        // A person's name in pinyin, which the contact lists search by.
        [](SQLiteDatabase& db, SQLiteError& e) {
            return db.executeScript(
                R"sql(ALTER TABLE "UserEntity" ADD COLUMN "pinyinname" TEXT;)sql", e);
        },
    };
    return all;
}

// The stores alive, for a quick exit: it runs no destructors, and a signal
// that ends the application leaves through it.
struct CVXCoreDataStorager::LiveStores {
    std::mutex mutex;
    std::set<CVXCoreDataStorager*> stores;

    static LiveStores& instance() {
        // Never destroyed: a store may outlive static destruction.
        static LiveStores* live = [] {
            std::at_quick_exit(&CVXCoreDataStorager::saveAllStores);
            return new LiveStores();
        }();
        return *live;
    }
};

CVXCoreDataStorager::CVXCoreDataStorager()
    : storagerQueue(CVXCreateTaggedQueue("queue.storager.coredata", queueTag)) {
    auto& live = LiveStores::instance();
    std::lock_guard lock(live.mutex);
    live.stores.insert(this);
}

void CVXCoreDataStorager::saveAllStores() {
    auto& live = LiveStores::instance();
    // Held to the end: a store that goes meanwhile waits for its save here.
    std::lock_guard lock(live.mutex);
    for (CVXCoreDataStorager* store : live.stores) {
        auto saved = std::make_shared<std::promise<void>>();
        auto done = saved->get_future();
        store->storagerQueue->async([store, saved] {
            (void)store->save();
            saved->set_value();
        });
        // A queue held up elsewhere does not hold up the exit for long.
        (void)done.wait_for(std::chrono::seconds(2));
    }
}

std::filesystem::path CVXCoreDataStorager::p_storagerPath() const {
    return storagerPath_.empty() ? platform::foundation::FilePaths::documents() / "databases"
                                 : storagerPath_;
}

CVXCoreDataStorager::~CVXCoreDataStorager() {
    {
        auto& live = LiveStores::instance();
        std::lock_guard lock(live.mutex);
        live.stores.erase(this);
    }
    // Blocks queued before this one (save checks, a switch) run first; a
    // timed check that comes later finds no store.
    p_sync([this] {
        p_closeStore();
        *saveCheckTarget_ = nullptr;
    });
}

CVXStatusInfo CVXCoreDataStorager::setStoragerIdentifier(
    const std::optional<std::string>& identifier) {
    if (!identifier) {
        return CVXStatusInfo::succeed();
    }
    bool safe = platform::foundation::isSafeFileName(*identifier);
    CVXStatusInfo status;
    if (!safe) {
        CVXStatusInfo::fail(
            &status, kRefusedIdentifier,
            "refused account name for the record store: it cannot name a file safely");
        platform::log::warn(platform::log::Storage, "record store: refused an unsafe account name");
    }
    std::string next = safe ? *identifier : std::string();
    // Done before returning: whoever hears of a login next must find the
    // account's own file in place.
    p_sync([this, &next, safe] {
        p_closeStore();
        std::lock_guard lock(identifierMutex_);
        storagerIdentifier_ = next;
        identifierRefused_ = !safe;
    });
    return status;
}

std::string CVXCoreDataStorager::storagerIdentifier() const {
    std::lock_guard lock(identifierMutex_);
    return storagerIdentifier_;
}

void CVXCoreDataStorager::setStoragerPath(const std::filesystem::path& path) {
    if (path.empty()) {
        return;
    }
    p_sync([&] { storagerPath_ = path; });
}

std::filesystem::path CVXCoreDataStorager::databaseStoreUrl() {
    std::filesystem::path dir;
    p_sync([&] { dir = p_storagerPath(); });
    std::error_code ec;
    platform::foundation::createPrivateDirectories(dir, ec);
    return databaseFile(dir, storagerIdentifier());
}

std::shared_ptr<CVXAbstractCoreDataTypedStorager> CVXCoreDataStorager::storagerForType(
    CVXFourCC type) {
    std::lock_guard lock(storagersMutex_);
    return p_slot(type);
}

const std::shared_ptr<CVXAbstractCoreDataTypedStorager>& CVXCoreDataStorager::p_slot(
    CVXFourCC type) {
    auto& slot = storagers_[type];
    if (!slot) {
        slot = CVXMakeTypedStorager(type);
        slot->setManagedObjectContextGetter(
            [this]() -> SQLiteDatabase* { return p_onQueue() && db_.isOpen() ? &db_ : nullptr; });
    }
    return slot;
}

CVXAbstractCoreDataTypedStorager* CVXCoreDataStorager::p_storager(CVXFourCC type) {
    const size_t known = knownCount_.load(std::memory_order_acquire);
    for (size_t i = 0; i < known; ++i) {
        if (known_[i].type == type) {
            return known_[i].storager;
        }
    }
    std::lock_guard lock(storagersMutex_);
    CVXAbstractCoreDataTypedStorager* storager = p_slot(type).get();
    const size_t count = knownCount_.load(std::memory_order_relaxed);
    const bool listed = std::any_of(known_.begin(), known_.begin() + static_cast<ptrdiff_t>(count),
                                    [type](const KnownStorager& k) { return k.type == type; });
    if (!listed && count < known_.size()) {
        known_[count] = {type, storager};
        knownCount_.store(count + 1, std::memory_order_release);
    }
    return storager;
}

// Opening, transactions and the save rule (storager queue only).

struct CVXCoreDataStorager::SaveWaiter {
    // Queue-confined.
    bool inTransaction = false;  // the open transaction holds changes of the block
    bool blockEnded = false;
    bool callerWaits = false;  // a caller blocks until the block's changes are saved
    std::function<void(const CVXStatusInfo&)> completion;
    // A scheduled block queued behind others, and the count that keeps its
    // waiter until it runs: the queued function then holds one plain
    // pointer, small enough to need no allocation of its own.
    std::function<void()> queuedBlock;
    std::shared_ptr<SaveWaiter> untilRun;
    CVXCoreDataStorager* store = nullptr;

    // Read by the caller.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    CVXStatusInfo status;

    void noteOutcome(const CVXStatusInfo& outcome) {
        if (!outcome.isError()) {
            return;
        }
        std::lock_guard lock(mutex);
        if (!status.isError()) {
            status = outcome;
        }
    }
    // Once the block has ended and no open transaction holds its changes.
    void finish() {
        CVXStatusInfo result;
        {
            std::lock_guard lock(mutex);
            finished = true;
            result = status;
        }
        done.notify_all();
        if (completion) {
            completion(result);
        }
    }
    CVXStatusInfo wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
        return status;
    }
};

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
    const auto dir = p_storagerPath();
    platform::foundation::createPrivateDirectories(dir, ec);
    // A failed open leaves the store closed; the next operation tries again.
    SQLiteError e;
    if (!db_.open(databaseFile(dir, identifier).string(), migrations(), e)) {
        CVXStatusInfo::fail(error, e.code ? e.code : kCannotOpen,
                            "the record store could not be opened: " + e.message);
        return false;
    }
    if (db_.foundEmptyFile()) {
        // Nothing can be recovered from it; it is said, not passed over.
        platform::log::warn(platform::log::Storage,
                            "record store: the file of this account was empty (never written, or "
                            "its contents were lost); it starts as a new store");
    }
    return true;
}

bool CVXCoreDataStorager::p_ensureTransaction(CVXStatusInfo* error) {
    if (db_.inTransaction()) {
        return true;
    }
    CVXStatusInfo status;
    SQLiteError e;
    if (!db_.begin(e)) {
        CVXStatusInfo::fail(&status, e.code, e.message);
    } else {
        transactionBegan_ = std::chrono::steady_clock::now();
        // Writes journalled but not in the open transaction were thrown out
        // with a transaction SQLite rolled back: apply them again.
        for (auto& op : journal_) {
            if (op(status) < 0) {
                db_.rollback();
                break;
            }
        }
    }
    if (!status.isError()) {
        return true;
    }
    if (!journal_.empty()) {
        // They cannot be applied again: their blocks learn that they are lost.
        platform::log::error(platform::log::Storage,
                             "record store: reapplying writes failed: " + status.errorInfo());
        p_endTransaction(status);
    }
    if (error) {
        *error = status;
    }
    return false;
}

void CVXCoreDataStorager::p_endTransaction(const CVXStatusInfo& outcome) {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    journal_.clear();
    unsavedChanges_ = 0;
    callerWaitsForSave_ = false;
    for (const auto& waiter : waiters) {
        waiter->noteOutcome(outcome);
        waiter->inTransaction = false;
        if (waiter->blockEnded) {
            waiter->finish();
        }
    }
}

CVXStatusInfo CVXCoreDataStorager::p_write(WriteOp op, int64_t* changedRows) {
    CVXStatusInfo status;
    if (!p_ensureOpen(&status) || !p_ensureTransaction(&status)) {
        return status;
    }
    int64_t changed = op(status);
    if (changedRows) {
        *changedRows = changed;
    }
    if (changed > 0) {
        unsavedChanges_ += changed;
        journal_.push_back(std::move(op));
        if (runningBlock_ && !runningBlock_->inTransaction) {
            runningBlock_->inTransaction = true;
            callerWaitsForSave_ = callerWaitsForSave_ || runningBlock_->callerWaits;
            waiters_.push_back(runningBlock_);
        }
        return CVXStatusInfo::succeed();
    }
    if (changed < 0) {
        // Only this caller's write failed. If SQLite ended the whole
        // transaction with it, the other callers' writes are applied again.
        if (!db_.inTransaction() && !journal_.empty()) {
            (void)p_ensureTransaction(nullptr);
        }
        if (!status.isError()) {
            CVXStatusInfo::fail(&status, kCannotOpen, "the write failed");
        }
        return status;
    }
    return CVXStatusInfo::succeed();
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
        // The changes are dropped, and every block that made one is told: a
        // full disk costs each later write one failed save, never more.
        platform::log::error(platform::log::Storage, "record store: save failed: " + e.message);
        CVXStatusInfo::fail(&status, e.code, "the changes could not be saved: " + e.message);
        db_.rollback();
        p_endTransaction(status);
        return status;
    }
    p_endTransaction(CVXStatusInfo::succeed());
    return CVXStatusInfo::succeed();
}

void CVXCoreDataStorager::maybeSave(int32_t pendingCount) {
    if (!p_onQueue() || (journal_.empty() && !db_.inTransaction())) {
        return;
    }
    if (unsavedChanges_ < kSaveThreshold) {
        if (pendingCount > 0) {
            return;
        }
        // A write that comes within the grace saves with these changes,
        // through its own save check or the timed one.
        if (p_saveMayWait()) {
            return;
        }
    }
    // A failure reaches the blocks that wait for this save.
    (void)save();
}

bool CVXCoreDataStorager::p_saveMayWait() {
    if (callerWaitsForSave_ || journal_.empty()) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto longest = transactionBegan_ + kLongestSaveDelay;
    if (now >= longest) {
        return false;
    }
    const auto due = std::min(now + kSaveGrace, longest);
    if (!saveCheckArmed_) {
        // Timers wait for a virtual clock, and nothing else would save.
        if (platform::dispatch::clock()->isVirtual()) {
            return false;
        }
        p_armSaveCheck(due);
    } else {
        saveCheckDue_->store(due, std::memory_order_relaxed);
    }
    return true;
}

void CVXCoreDataStorager::p_armSaveCheck(std::chrono::steady_clock::time_point due) {
    saveCheckArmed_ = true;
    saveCheckDue_->store(due, std::memory_order_relaxed);
    storagerQueue->afterDeadline(
        [due = saveCheckDue_] { return due->load(std::memory_order_relaxed); },
        [target = saveCheckTarget_] {
            if (*target) {
                (*target)->p_timedSaveCheck();
            }
        });
}

void CVXCoreDataStorager::p_timedSaveCheck() {
    saveCheckArmed_ = false;
    if ((journal_.empty() && !db_.inTransaction()) || pendingRequests.load() > 0) {
        // Saved meanwhile, or a queued write checks again when it ends.
        return;
    }
    // The clock's thread saw the last write's time late, or it came since.
    const auto due = saveCheckDue_->load(std::memory_order_relaxed);
    if (!callerWaitsForSave_ && !journal_.empty() && std::chrono::steady_clock::now() < due) {
        p_armSaveCheck(due);
        return;
    }
    (void)save();
}

void CVXCoreDataStorager::p_sync(const std::function<void()>& block) {
    if (p_onQueue()) {
        block();
        return;
    }
    storagerQueue->sync(block);
}

void CVXCoreDataStorager::p_closeStore() {
    if (db_.isOpen()) {
        CVXStatusInfo status = save();
        if (status.isError()) {
            // Never carried into another file: what could not be saved here
            // is dropped with the transaction, and its writers were told.
            platform::log::error(
                platform::log::Storage,
                "record store: unsaved writes dropped at close: " + status.errorInfo());
        }
        db_.rollback();
        db_.close();
    }
    CVXStatusInfo closed;
    CVXStatusInfo::fail(&closed, kCannotOpen, "the record store was closed before the save");
    p_endTransaction(closed);
}

void CVXCoreDataStorager::p_runBlock(const std::shared_ptr<SaveWaiter>& waiter,
                                     const std::function<void()>& block) {
    auto outer = std::exchange(runningBlock_, waiter);
    block();
    runningBlock_ = std::move(outer);
    waiter->blockEnded = true;
    if (!waiter->inTransaction) {
        waiter->finish();
    }
}

CVXStatusInfo CVXCoreDataStorager::executeBlock(const std::function<void()>& block) {
    if (p_onQueue()) {
        block();
        return CVXStatusInfo::succeed();
    }
    auto waiter = std::make_shared<SaveWaiter>();
    waiter->callerWaits = true;
    pendingRequests.fetch_add(1);
    storagerQueue->sync([this, &block, &waiter] {
        p_runBlock(waiter, block);
        // Checked here, not in a block of its own: writes queued meanwhile
        // count as pending and save with this one through their own checks,
        // and a caller on an idle queue is not handed to another thread to
        // hear of its save.
        maybeSave(pendingRequests.fetch_sub(1) - 1);
    });
    // Waits for the save check of this or a later write: the last write of
    // an overlapping run finds none pending and saves them all together.
    return waiter->wait();
}

void CVXCoreDataStorager::scheduleBlock(std::function<void()> block,
                                        std::function<void(const CVXStatusInfo&)> completion) {
    auto waiter = std::make_shared<SaveWaiter>();
    waiter->completion = std::move(completion);
    if (p_onQueue()) {
        p_runBlock(waiter, block);
        return;
    }
    pendingRequests.fetch_add(1);
    // Taken as a worker takes an idle queue: blocks queued after it wait
    // behind it, and its caller runs it instead of waking a thread. The main
    // queue never runs it. A busy queue (a write, a read, a timed save check
    // that may be saving) is never waited for: the block queues behind what
    // it holds, and its caller goes on.
    if (!CVXIsOnMainQueue() &&
        platform::dispatch::runIfIdle(*storagerQueue, [&] { p_runScheduled(waiter, block); })) {
        return;
    }
    waiter->queuedBlock = std::move(block);
    waiter->store = this;
    waiter->untilRun = waiter;
    storagerQueue->async([queued = waiter.get()] {
        auto waiter = std::move(queued->untilRun);
        // Let go once run, not kept until the save.
        auto block = std::move(waiter->queuedBlock);
        waiter->store->p_runScheduled(waiter, block);
    });
}

void CVXCoreDataStorager::p_runScheduled(const std::shared_ptr<SaveWaiter>& waiter,
                                         const std::function<void()>& block) {
    p_runBlock(waiter, block);
    maybeSave(pendingRequests.fetch_sub(1) - 1);
}

// Operations.

template <class R, class F>
R CVXCoreDataStorager::p_read(F&& read, CVXStatusInfo& error) {
    R result{};
    p_sync([&] {
        if (p_ensureOpen(&error)) {
            result = read();
        }
    });
    return result;
}

int64_t CVXCoreDataStorager::WriteOp::operator()(CVXStatusInfo& error) const {
    switch (kind) {
        case Kind::Store:
            return storager->storeObject(value, text, error);
        case Kind::Insert:
            return storager->insertObject(value, text, error);
        case Kind::Remove:
            return storager->removeObjectForKey(text, error);
        case Kind::RemoveAll:
            return storager->removeAllObjects(error);
        case Kind::RemoveWhere:
            return storager->removeObjectsWhere(text, value, error);
    }
    return -1;
}

CVXStatusInfo CVXCoreDataStorager::p_writeBlock(WriteOp op, int64_t* changed) {
    if (p_onQueue()) {
        // Part of the block that runs: that block answers for the save.
        return p_write(std::move(op), changed);
    }
    CVXStatusInfo own;
    CVXStatusInfo saved = executeBlock([&] { own = p_write(std::move(op), changed); });
    return own.isError() ? own : saved;
}

CVXStatusInfo CVXCoreDataStorager::storeObject(const CVXValue& object, std::string_view key,
                                               CVXFourCC type) {
    if (object.isNull() || key.empty()) {
        return CVXStatusInfo::succeed();
    }
    return p_writeBlock({WriteOp::Kind::Store, p_storager(type), object, std::string(key)});
}

CVXStatusInfo CVXCoreDataStorager::storeObjectIfAbsent(const CVXValue& object, std::string_view key,
                                                       CVXFourCC type, bool& added) {
    added = false;
    if (object.isNull() || key.empty()) {
        return CVXStatusInfo::succeed();
    }
    int64_t changed = 0;
    CVXStatusInfo status =
        p_writeBlock({WriteOp::Kind::Insert, p_storager(type), object, std::string(key)}, &changed);
    added = changed > 0 && !status.isError();
    return status;
}

CVXStatusInfo CVXCoreDataStorager::removeObjectForKey(std::string_view key, CVXFourCC type) {
    if (key.empty()) {
        return CVXStatusInfo::succeed();
    }
    return p_writeBlock({WriteOp::Kind::Remove, p_storager(type), {}, std::string(key)});
}

CVXStatusInfo CVXCoreDataStorager::removeAllObjectsForType(CVXFourCC type) {
    return p_writeBlock({WriteOp::Kind::RemoveAll, p_storager(type), {}, {}});
}

CVXStatusInfo CVXCoreDataStorager::removeObjectsForType(CVXFourCC type, std::string_view attribute,
                                                        const CVXValue& value) {
    auto* storager = p_storager(type);
    if (!storager->attributeNamed(attribute)) {
        // Checked here too, so that a refused name costs no transaction.
        CVXStatusInfo status;
        (void)storager->removeObjectsWhere(attribute, value, status);
        return status;
    }
    return p_writeBlock({WriteOp::Kind::RemoveWhere, storager, value, std::string(attribute)});
}

CVXValue CVXCoreDataStorager::objectForKey(std::string_view key, CVXFourCC type,
                                           CVXStatusInfo& error) {
    if (key.empty()) {
        return {};
    }
    auto* storager = p_storager(type);
    return p_read<CVXValue>([&] { return storager->objectForKey(key, error); }, error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, CVXStatusInfo& error) {
    auto* storager = p_storager(type);
    return p_read<CVXValue::List>([&] { return storager->objects(error); }, error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, int64_t start, int64_t limit,
                                                   CVXStatusInfo& error) {
    auto* storager = p_storager(type);
    return p_read<CVXValue::List>([&] { return storager->objectsStartAt(start, limit, error); },
                                  error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                   const CVXValue& value, CVXStatusInfo& error) {
    auto* storager = p_storager(type);
    return p_read<CVXValue::List>([&] { return storager->objectsWhere(attribute, value, error); },
                                  error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                   const CVXValue& value, std::string_view sortBy,
                                                   bool ascending, int64_t start, int64_t limit,
                                                   CVXStatusInfo& error) {
    auto* storager = p_storager(type);
    return p_read<CVXValue::List>(
        [&] {
            return storager->objectsWhere(attribute, value, sortBy, ascending, start, limit, error);
        },
        error);
}

CVXValue::List CVXCoreDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                   const CVXValue& value, std::string_view sortBy,
                                                   bool ascending,
                                                   const std::optional<CVXPageCursor>& after,
                                                   int64_t limit, CVXStatusInfo& error) {
    auto* storager = p_storager(type);
    return p_read<CVXValue::List>(
        [&] {
            return storager->objectsWhere(attribute, value, sortBy, ascending, after, limit, error);
        },
        error);
}
