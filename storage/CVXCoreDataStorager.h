// The per-account record store: one SQLite file per account under
// Documents/databases/, touched only on the serial queue
// "queue.storager.coredata". Any thread may call it; every call blocks until
// its work has run there. Writes gather in one open transaction (the unsaved
// changes) that the save rule commits; a write called from outside the queue
// returns once the save that holds it has ended, with that save's failure if
// it failed. Records it returns belong to the caller.
//
// The save rule: a hundred unsaved changes are saved at once. Otherwise the
// changes are saved when the queue runs out of writes; when nobody waits
// for them (only scheduled blocks made them), the save waits until writes
// have paused for kSaveGrace, so that a burst of messages arriving one by
// one shares its saves, but never holds changes longer than
// kLongestSaveDelay. That wait is a timed check on the queue, not a thread
// kept asleep: a write that comes meanwhile only notes when it ran. Under a
// virtual clock time stands still, so there the changes are saved at once.
// A block's completion still comes only after its save.
//
// A scheduled block finding the store idle runs on the caller's thread, as a
// blocking call does (never on the main queue's): no thread is woken for it.
// One finding the store busy is queued: its caller never waits for it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXDataStorager.h"
#include "core/CVXDispatch.h"
#include "storage/CVXCoreDataTypedStorager.h"
#include "storage/SQLiteDatabase.h"

class CVXCoreDataStorager : public CVXDataStorager {
public:
    // Unsaved changes that make a save check commit although writes are
    // still pending.
    static constexpr int64_t kSaveThreshold = 100;
    static constexpr std::chrono::microseconds kSaveGrace{2000};
    static constexpr std::chrono::milliseconds kLongestSaveDelay{20};

    // Opens nothing: the first operation opens the current account's file.
    CVXCoreDataStorager();
    // Saves what is pending and closes the file.
    ~CVXCoreDataStorager() override;
    CVXCoreDataStorager(const CVXCoreDataStorager&) = delete;
    CVXCoreDataStorager& operator=(const CVXCoreDataStorager&) = delete;

    // Pending writes are saved to the old file before the switch; writes
    // after it land in the new file. An identifier unsafe as a file name
    // (platform::foundation::isSafeFileName) is refused: the old file is saved and closed and
    // every later operation fails until a valid identifier is set, so no
    // account's records land in another account's file; the identifier then
    // reads as empty.
    [[nodiscard]] CVXStatusInfo setStoragerIdentifier(
        const std::optional<std::string>& identifier) override;
    std::string storagerIdentifier() const override;

    [[nodiscard]] CVXStatusInfo storeObject(const CVXValue& object, std::string_view key,
                                            CVXFourCC type) override;
    [[nodiscard]] CVXStatusInfo storeObjectIfAbsent(const CVXValue& object, std::string_view key,
                                                    CVXFourCC type, bool& added) override;
    [[nodiscard]] CVXStatusInfo removeObjectForKey(std::string_view key, CVXFourCC type) override;
    [[nodiscard]] CVXStatusInfo removeAllObjectsForType(CVXFourCC type) override;
    [[nodiscard]] CVXStatusInfo removeObjectsForType(CVXFourCC type, std::string_view attribute,
                                                     const CVXValue& value) override;

    CVXValue objectForKey(std::string_view key, CVXFourCC type, CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, int64_t start, int64_t limit,
                                  CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  std::string_view sortBy, bool ascending, int64_t start,
                                  int64_t limit, CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  std::string_view sortBy, bool ascending,
                                  const std::optional<CVXPageCursor>& after, int64_t limit,
                                  CVXStatusInfo& error) override;

    // The folder of the database files; takes effect when a file is next
    // opened. Default: Documents/databases of the application home at the
    // time the file is opened, so that a store made before a test or bench
    // chose its home still writes there.
    void setStoragerPath(const std::filesystem::path& path);
    // The file of the current identifier; creates its folder when missing.
    std::filesystem::path databaseStoreUrl();

    // The typed storager of a code, made once and shared.
    std::shared_ptr<CVXAbstractCoreDataTypedStorager> storagerForType(CVXFourCC type);

    // Runs a write block on the storager queue, queues its save check and
    // waits for the save of the changes the block made: answers that save's
    // failure, or success when there was nothing to save. A write made from
    // inside another write's block runs inline as part of that write: it
    // answers only its own statement's failure, and the outer block answers
    // for the save.
    [[nodiscard]] CVXStatusInfo executeBlock(const std::function<void()>& block);
    // The same, returning at once; `completion` gets the block's status on
    // the storager queue once its changes are saved or lost.
    void scheduleBlock(std::function<void()> block,
                       std::function<void(const CVXStatusInfo&)> completion);
    void scheduleBlockForType(CVXFourCC, std::function<void()> block,
                              std::function<void(const CVXStatusInfo&)> completion) override {
        scheduleBlock(std::move(block), std::move(completion));
    }

    // On the storager queue only (elsewhere they do nothing): rows changed
    // since the last save; commit now; the save rule for a pending count.
    // A save that fails rolls the changes back and reports the failure to
    // every write that waits for it.
    int64_t numberOfUnsavedChanges() const;
    CVXStatusInfo save();
    void maybeSave(int32_t pendingCount);

    // The schema, one migration per version.
    static const std::vector<storage::SQLiteDatabase::Migration>& migrations();

    // Saves what every live store holds unsaved, as their destructors would;
    // runs by itself at a quick exit.
    static void saveAllStores();

private:
    // One executeBlock or scheduleBlock call, waiting for the saves of its
    // changes. Queue-confined but for the outcome, which its caller reads.
    struct SaveWaiter;
    struct LiveStores;

    bool p_onQueue() const { return CVXIsOnQueue(queueTag); }
    // The storager of a code, made on first use; under storagersMutex_.
    const std::shared_ptr<CVXAbstractCoreDataTypedStorager>& p_slot(CVXFourCC type);
    // The same without a count of its own: write operations hold it for as
    // long as the store keeps them, and the store keeps every storager it
    // made until it goes.
    CVXAbstractCoreDataTypedStorager* p_storager(CVXFourCC type);
    bool p_ensureOpen(CVXStatusInfo* error);
    bool p_ensureTransaction(CVXStatusInfo* error);
    // Ends the open transaction's waiters with the outcome of its save and
    // forgets its writes.
    void p_endTransaction(const CVXStatusInfo& outcome);
    void p_closeStore();
    // One write, kept until its save so that it can be applied again; held
    // by value, without an allocation of its own.
    struct WriteOp {
        enum class Kind { Store, Insert, Remove, RemoveAll, RemoveWhere };
        Kind kind;
        CVXAbstractCoreDataTypedStorager* storager;
        CVXValue value;    // the record stored, or the value rows are removed by
        std::string text;  // the key, or the attribute rows are removed by
        // Rows changed, or -1 with `error` set.
        int64_t operator()(CVXStatusInfo& error) const;
    };
    // `changed`, when given, gets the rows the write changed.
    CVXStatusInfo p_write(WriteOp op, int64_t* changed = nullptr);
    // Runs a write through executeBlock and answers its first failure.
    CVXStatusInfo p_writeBlock(WriteOp op, int64_t* changed = nullptr);
    void p_runBlock(const std::shared_ptr<SaveWaiter>& waiter, const std::function<void()>& block);
    template <class R, class F>
    R p_read(F&& read, CVXStatusInfo& error);
    // Runs a block on the queue and waits for it.
    void p_sync(const std::function<void()>& block);
    // On the queue: a scheduled block, then its save check.
    void p_runScheduled(const std::shared_ptr<SaveWaiter>& waiter,
                        const std::function<void()>& block);
    // On the queue, when it runs out of writes: whether the open
    // transaction's save may wait for more writes; if so, a timed save check
    // is armed (or the armed one will see this write).
    bool p_saveMayWait();
    void p_armSaveCheck(std::chrono::steady_clock::time_point due);
    // On the queue: the timed check; saves once writes paused for the grace
    // or the longest wait has passed, or looks again later.
    void p_timedSaveCheck();

    const void* queueTag = &queueTag;
    CVXQueue storagerQueue;

    mutable std::mutex identifierMutex_;
    std::string storagerIdentifier_ = "default";
    bool identifierRefused_ = false;
    std::filesystem::path storagerPath_;  // empty: the home's Documents/databases
    std::filesystem::path p_storagerPath() const;

    std::atomic<int32_t> pendingRequests{0};
    // What the timed save checks reach: the store until it closes at its
    // end, then null (set and read on the queue).
    std::shared_ptr<CVXCoreDataStorager*> saveCheckTarget_ =
        std::make_shared<CVXCoreDataStorager*>(this);
    // When the armed save check should save: the grace after the last write
    // that ran the queue dry, never later than the longest delay. Moved by
    // each write of a burst, and read by the clock's thread, which goes on
    // waiting instead of waking the queue for a check that would only arm
    // itself again.
    std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> saveCheckDue_ =
        std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>();

    std::mutex storagersMutex_;
    std::map<CVXFourCC, std::shared_ptr<CVXAbstractCoreDataTypedStorager>> storagers_;
    // The first storagers made, looked up by every write without the lock:
    // an entry is filled before the count that publishes it, and never
    // changes until the store goes.
    struct KnownStorager {
        CVXFourCC type = 0;
        CVXAbstractCoreDataTypedStorager* storager = nullptr;
    };
    std::array<KnownStorager, 16> known_{};
    std::atomic<size_t> knownCount_{0};

    // Queue-confined state.
    storage::SQLiteDatabase db_;
    int64_t unsavedChanges_ = 0;
    // The writes of the open transaction, in order: when SQLite ends the
    // transaction on one caller's failure, the others' writes are applied
    // again instead of being lost. Cleared whenever a save ends, saved or not.
    std::vector<WriteOp> journal_;
    // The blocks whose changes the open transaction holds, and the block that
    // runs now.
    std::vector<std::shared_ptr<SaveWaiter>> waiters_;
    std::shared_ptr<SaveWaiter> runningBlock_;
    // Whether a caller blocks on the open transaction's save, and when the
    // transaction began.
    bool callerWaitsForSave_ = false;
    std::chrono::steady_clock::time_point transactionBegan_;
    // Whether a timed save check is armed (its time: saveCheckDue_).
    bool saveCheckArmed_ = false;
};
