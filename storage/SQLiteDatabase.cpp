#include "storage/SQLiteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/log/Log.h"
#include "storage/SQLiteWalWriteBuffer.h"

namespace storage {

// Copying committed pages into the database file and syncing it is most of
// what an archiving burst costs; done on the writer's queue it stalls every
// write behind it. The checkpointer's own connection does it on another queue
// while the writer goes on; a checkpoint that has caught up lets the writer's
// next transaction start the WAL over.
struct SQLiteDatabase::Checkpointer {
    std::string path;
    platform::dispatch::QueuePtr queue =
        platform::dispatch::Queue::createSerial("queue.storage.sqlite.checkpoint");
    std::atomic<bool> scheduled{false};
    // Commits so far, and whether a pass waits for them to pause.
    std::atomic<uint64_t> commits{0};
    std::atomic<bool> waitingForPause{false};
    // Queue-confined.
    sqlite3* connection = nullptr;
    uintmax_t pageSize = 4096;
    bool closed = false;

    static constexpr uintmax_t kFrameHeader = 24;

    // The WAL file's size, whatever its frames in use.
    uintmax_t walBytes() const {
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(path + "-wal", ec);
        return ec ? 0 : size;
    }

    void schedule(const std::shared_ptr<Checkpointer>& self) {
        if (scheduled.exchange(true)) {
            return;
        }
        queue->async([self] {
            self->scheduled = false;
            self->run();
        });
    }

    // A pass once no commit has come for `pause`: a burst of writes goes on
    // without copying and syncing pages it is about to change again, and the
    // pass after it copies each page once. Costs a commit one atomic
    // increment while a pass waits.
    void scheduleAfterPause(const std::shared_ptr<Checkpointer>& self,
                            platform::dispatch::Duration pause, int idleFrames) {
        if (waitingForPause.exchange(true)) {
            return;
        }
        waitForPause(self, pause, idleFrames, commits.load());
    }

    void waitForPause(const std::shared_ptr<Checkpointer>& self, platform::dispatch::Duration pause,
                      int idleFrames, uint64_t seen) {
        queue->after(pause, [self, pause, idleFrames, seen] {
            uint64_t now = self->commits.load();
            if (now != seen) {
                self->waitForPause(self, pause, idleFrames, now);
                return;
            }
            self->waitingForPause = false;
            self->run(idleFrames);
        });
    }

    // A passive pass; when `idleFrames` is given (commits have paused) and it
    // copied every frame, a WAL longer than that is cut back.
    void run(std::optional<int> idleFrames = std::nullopt) {
        if (closed) {
            return;
        }
        if (!connection) {
            if (sqlite3_open_v2(path.c_str(), &connection,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
                platform::log::error(
                    platform::log::Storage,
                    std::string("SQLite: checkpoint connection failed: ") +
                        (connection ? sqlite3_errmsg(connection) : "out of memory"));
                sqlite3_close_v2(connection);
                connection = nullptr;
                return;
            }
            sqlite3_busy_timeout(connection, 5000);
            sqlite3_exec(connection, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
            sqlite3_exec(
                connection, "PRAGMA page_size;",
                [](void* out, int, char** values, char**) {
                    *static_cast<uintmax_t*>(out) =
                        values[0] ? std::strtoull(values[0], nullptr, 10) : 0;
                    return 0;
                },
                &pageSize, nullptr);
        }
        // Passive: never waits for the writer, and leaves what it cannot copy
        // yet to the next pass.
        int frames = 0;
        int copied = 0;
        int rc = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames,
                                           &copied);
        if (rc == SQLITE_OK && idleFrames && copied == frames &&
            walBytes() > static_cast<uintmax_t>(*idleFrames) * (pageSize + kFrameHeader)) {
            // Nothing is left to copy, so this only waits for a writer that
            // is inside a transaction, and makes a write that begins
            // meanwhile wait while the file is cut.
            rc = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                           nullptr);
        }
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
            platform::log::error(
                platform::log::Storage,
                std::string("SQLite: background checkpoint failed: ") + sqlite3_errmsg(connection));
        }
    }

    // Waits for a pass that is running; later passes do nothing.
    void shutDown() {
        queue->sync([this] {
            closed = true;
            if (connection) {
                sqlite3_close_v2(connection);
                connection = nullptr;
            }
        });
    }
};

int SQLiteDatabase::p_walHook(void* context, sqlite3* db, const char* name, int frames) {
    auto* self = static_cast<SQLiteDatabase*>(context);
    if (self->checkpointer_) {
        self->checkpointer_->commits.fetch_add(1, std::memory_order_relaxed);
    }
    if (frames >= self->checkpointFrames_.writer) {
        // A checkpoint never waits for another one: let the background pass
        // end, then copy what is left, so that the next transaction starts
        // the WAL over.
        if (self->checkpointer_) {
            self->checkpointer_->queue->sync([] {});
        }
        int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
            platform::log::error(platform::log::Storage,
                                 std::string("SQLite: checkpoint failed: ") + sqlite3_errmsg(db));
        }
    } else if (frames >= self->checkpointFrames_.background && self->checkpointer_) {
        self->checkpointer_->schedule(self->checkpointer_);
    } else if (self->checkpointer_) {
        self->checkpointer_->scheduleAfterPause(self->checkpointer_, self->checkpointFrames_.pause,
                                                self->checkpointFrames_.idle);
    }
    return SQLITE_OK;
}

SQLiteDatabase::~SQLiteDatabase() {
    close();
}

void SQLiteDatabase::p_fail(SQLiteError& error, int code) {
    error.code = code == SQLITE_OK ? SQLITE_ERROR : code;
    error.message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
}

bool SQLiteDatabase::open(const std::string& path, const std::vector<Migration>& migrations,
                          SQLiteError& error) {
    close();
    // SQLite opens an empty file as a new database without a word.
    auto sizeOf = [](const std::string& file) -> std::optional<uintmax_t> {
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(file, ec);
        return ec ? std::nullopt : std::optional<uintmax_t>(size);
    };
    bool emptyFile = sizeOf(path) == uintmax_t{0} && sizeOf(path + "-wal").value_or(0) == 0;
    // SQLite makes a new file by the umask and gives its WAL and shared-memory
    // files the mode of the database: create it private first (and narrow one
    // an earlier version left open), so all three are the user's alone.
    if (int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             walWriteBufferVfsName());
    if (rc != SQLITE_OK) {
        p_fail(error, rc);
        close();
        return false;
    }
    path_ = path;
    sqlite3_busy_timeout(db_, 5000);
    if (!executeScript(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; "
            "PRAGMA cache_size=-16384; PRAGMA temp_store=MEMORY; "
            // A restart in a burst writes over the WAL's file instead of
            // cutting it and growing it again (the writer's bound is 16384
            // frames); the WAL is cut once writes pause (CheckpointFrames).
            "PRAGMA journal_size_limit=75497472;",
            error)) {
        close();
        return false;
    }
    int version = schemaVersion();
    if (version < 0) {
        p_fail(error, SQLITE_CORRUPT);
        close();
        return false;
    }
    if (static_cast<size_t>(version) > migrations.size()) {
        error.code = SQLITE_MISMATCH;
        error.message =
            "the database was written by a newer version (schema " + std::to_string(version) + ")";
        close();
        return false;
    }
    for (size_t i = static_cast<size_t>(version); i < migrations.size(); ++i) {
        if (!begin(error)) {
            close();
            return false;
        }
        if (!migrations[i](*this, error) ||
            !executeScript("PRAGMA user_version=" + std::to_string(i + 1) + ";", error) ||
            !commit(error)) {
            if (!error) {
                error.code = SQLITE_ERROR;
                error.message = "migration " + std::to_string(i + 1) + " failed";
            }
            rollback();
            close();
            return false;
        }
    }
    // Replaces SQLite's own checkpoint-on-commit.
    checkpointer_ = std::make_shared<Checkpointer>();
    checkpointer_->path = path;
    sqlite3_wal_hook(db_, &SQLiteDatabase::p_walHook, this);
    foundEmptyFile_ = emptyFile;
    return true;
}

void SQLiteDatabase::close() {
    if (checkpointer_) {
        checkpointer_->shutDown();
        checkpointer_.reset();
    }
    for (auto& [sql, stmt] : statements_) {
        sqlite3_finalize(stmt);
    }
    statements_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    path_.clear();
    foundEmptyFile_ = false;
}

int SQLiteDatabase::schemaVersion() {
    std::vector<Row> rows;
    SQLiteError error;
    if (!query("PRAGMA user_version", {}, rows, error) || rows.empty()) {
        return -1;
    }
    return static_cast<int>(rows[0]["user_version"].toInt64(-1));
}

sqlite3_stmt* SQLiteDatabase::p_prepare(const std::string& sql, SQLiteError& error) {
    if (!db_) {
        error.code = SQLITE_MISUSE;
        error.message = "the database is not open";
        return nullptr;
    }
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        return it->second;  // query() resets it and clears its bindings after each run
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        p_fail(error, rc);
        return nullptr;
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

bool SQLiteDatabase::p_bind(sqlite3_stmt* stmt, const std::vector<CVXValue>& params,
                            SQLiteError& error) {
    int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size())) {
        error.code = SQLITE_RANGE;
        error.message = "statement takes " + std::to_string(expected) + " parameters, got " +
                        std::to_string(params.size());
        return false;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const CVXValue& v = params[i];
        int idx = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (v.type()) {
            case CVXValue::Type::Null:
            case CVXValue::Type::Object:
                rc = sqlite3_bind_null(stmt, idx);
                break;
            case CVXValue::Type::Bool:
            case CVXValue::Type::Int:
                rc = sqlite3_bind_int64(stmt, idx, v.toInt64());
                break;
            case CVXValue::Type::UInt:
                // Stored as the same 64 bits; read back through the column's meaning.
                rc = sqlite3_bind_int64(stmt, idx, static_cast<sqlite3_int64>(v.toUInt64()));
                break;
            case CVXValue::Type::Double:
                rc = sqlite3_bind_double(stmt, idx, v.toDouble());
                break;
            case CVXValue::Type::Date:
                // Microseconds since 1970: exact, and ordered like the dates.
                rc = sqlite3_bind_int64(stmt, idx, v.toDate()->time_since_epoch().count());
                break;
            // Texts and bytes are bound in place: the parameters outlive the
            // statement's run, and the bindings are cleared when it ends.
            case CVXValue::Type::String: {
                const std::string& s = *v.stringPtr();
                rc = sqlite3_bind_text64(stmt, idx, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            case CVXValue::Type::Bytes: {
                const auto& b = v.bytes();
                rc = sqlite3_bind_blob64(stmt, idx, b.data(), b.size(), SQLITE_STATIC);
                break;
            }
            case CVXValue::Type::List:
            case CVXValue::Type::Map: {
                std::string s = v.toJsonText();
                rc = sqlite3_bind_text64(stmt, idx, s.data(), s.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
        }
        if (rc != SQLITE_OK) {
            p_fail(error, rc);
            return false;
        }
    }
    return true;
}

bool SQLiteDatabase::execute(const std::string& sql, const std::vector<CVXValue>& params,
                             SQLiteError& error) {
    return query(sql, params, RowReader([](const SQLiteRowView&) {}), error);
}

int SQLiteRowView::size() const {
    return sqlite3_column_count(stmt_);
}

const char* SQLiteRowView::name(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? name : "";
}

bool SQLiteRowView::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool SQLiteRowView::isInteger(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

bool SQLiteRowView::isText(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_TEXT;
}

int64_t SQLiteRowView::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string_view SQLiteRowView::text(int column) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string_view();
}

CVXValue SQLiteRowView::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, column);
        case SQLITE_TEXT:
            return text(column);
        case SQLITE_BLOB: {
            auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
            int len = sqlite3_column_bytes(stmt_, column);
            return CVXValue::Bytes(p, p + len);
        }
        default:
            return {};
    }
}

bool SQLiteDatabase::query(const std::string& sql, const std::vector<CVXValue>& params,
                           std::vector<Row>& rows, SQLiteError& error) {
    return query(
        sql, params,
        [&rows](const SQLiteRowView& view) {
            Row row;
            for (int c = 0, n = view.size(); c < n; ++c) {
                row.emplace(view.name(c), view.value(c));
            }
            rows.push_back(std::move(row));
        },
        error);
}

bool SQLiteDatabase::query(const std::string& sql, const std::vector<CVXValue>& params,
                           const RowReader& reader, SQLiteError& error) {
    sqlite3_stmt* stmt = p_prepare(sql, error);
    if (!stmt) {
        return false;
    }
    if (!p_bind(stmt, params, error)) {
        sqlite3_clear_bindings(stmt);
        return false;
    }
    SQLiteRowView view(stmt);
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            p_fail(error, rc);
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return false;
        }
        reader(view);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return true;
}

bool SQLiteDatabase::executeScript(const std::string& sql, SQLiteError& error) {
    if (!db_) {
        error.code = SQLITE_MISUSE;
        error.message = "the database is not open";
        return false;
    }
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        error.code = rc;
        error.message = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

int SQLiteDatabase::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

bool SQLiteDatabase::begin(SQLiteError& error) {
    return execute("BEGIN IMMEDIATE", {}, error);
}

bool SQLiteDatabase::commit(SQLiteError& error) {
    return execute("COMMIT", {}, error);
}

void SQLiteDatabase::rollback() {
    if (inTransaction()) {
        SQLiteError ignored;
        (void)executeScript("ROLLBACK", ignored);
    }
}

bool SQLiteDatabase::inTransaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

std::vector<std::string> SQLiteDatabase::columns(const std::string& table) {
    std::vector<std::string> out;
    std::vector<Row> rows;
    SQLiteError error;
    // The table name is checked against the schema, never pasted unchecked.
    if (!query("SELECT name FROM pragma_table_info(?1)", {table}, rows, error)) {
        return out;
    }
    for (auto& r : rows) {
        out.push_back(r["name"].toString());
    }
    return out;
}

}  // namespace storage
