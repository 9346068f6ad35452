// The per-account record store: one SQLite file per account under
// Documents/databases/, touched only on the serial queue
// "queue.storager.coredata". Any thread may call it; every call blocks until
// its work has run there. Writes gather in one open transaction (the unsaved
// changes) that the save rule commits; records it returns belong to the caller.
#pragma once

#include <atomic>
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
    void setStoragerIdentifier(const std::optional<std::string>& identifier,
                               CVXStatusInfo* error = nullptr) override;
    std::string storagerIdentifier() const override;

    void storeObject(const CVXValue& object, std::string_view key, CVXFourCC type,
                     CVXStatusInfo* error = nullptr) override;
    void removeObjectForKey(std::string_view key, CVXFourCC type,
                            CVXStatusInfo* error = nullptr) override;
    void removeAllObjectsForType(CVXFourCC type, CVXStatusInfo* error = nullptr) override;
    void removeObjectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                              CVXStatusInfo* error = nullptr) override;

    CVXValue objectForKey(std::string_view key, CVXFourCC type,
                          CVXStatusInfo* error = nullptr) override;
    CVXValue::List objectsForType(CVXFourCC type, CVXStatusInfo* error = nullptr) override;
    CVXValue::List objectsForType(CVXFourCC type, int64_t start, int64_t limit,
                                  CVXStatusInfo* error = nullptr) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  CVXStatusInfo* error = nullptr) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  std::string_view sortBy, bool ascending, int64_t start,
                                  int64_t limit, CVXStatusInfo* error = nullptr) override;

    // The folder of the database files; takes effect when a file is next
    // opened. Default: Documents/databases.
    void setStoragerPath(const std::filesystem::path& path);
    // The file of the current identifier; creates its folder when missing.
    std::filesystem::path databaseStoreUrl();

    // The typed storager of a code, made once and shared.
    std::shared_ptr<CVXAbstractCoreDataTypedStorager> storagerForType(CVXFourCC type);

    // Runs a write block on the storager queue and then queues its save
    // check. A write made from inside another write's block runs inline as
    // part of that write.
    void executeBlock(const std::function<void()>& block);
    // The same, returning at once.
    void scheduleBlock(std::function<void()> block);

    // On the storager queue only (elsewhere they do nothing): rows changed
    // since the last save; commit now; the save rule for a pending count.
    int64_t numberOfUnsavedChanges() const;
    CVXStatusInfo save();
    void maybeSave(int32_t pendingCount);

    // The schema, one migration per version.
    static const std::vector<storage::SQLiteDatabase::Migration>& migrations();

private:
    bool p_onQueue() const { return CVXIsOnQueue(queueTag); }
    bool p_ensureOpen(CVXStatusInfo* error);
    bool p_ensureTransaction(CVXStatusInfo* error);
    void p_closeStore();
    using WriteOp = std::function<int64_t(CVXStatusInfo*)>;
    void p_write(WriteOp op, CVXStatusInfo* error);
    template <class R, class F>
    R p_read(F&& read, CVXStatusInfo* error);

    const void* queueTag = &queueTag;
    CVXQueue storagerQueue;

    mutable std::mutex identifierMutex_;
    std::string storagerIdentifier_ = "default";
    bool identifierRefused_ = false;
    std::filesystem::path storagerPath_;

    std::atomic<int32_t> pendingRequests{0};

    std::mutex storagersMutex_;
    std::map<CVXFourCC, std::shared_ptr<CVXAbstractCoreDataTypedStorager>> storagers_;

    // Queue-confined state.
    storage::SQLiteDatabase db_;
    int64_t unsavedChanges_ = 0;
    // The writes of the open transaction, in order: when SQLite ends the
    // transaction on one caller's failure, the others' writes are applied
    // again instead of being lost.
    std::vector<WriteOp> journal_;
};
