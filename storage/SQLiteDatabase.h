// One SQLite connection: WAL mode, numbered schema migrations kept in
// PRAGMA user_version, prepared statements reused by their SQL text, and every
// value bound as a parameter. Not thread-safe: its owner confines it to one
// queue. Rows it returns are plain values owned by the caller. WAL checkpoints
// run on a serial queue of their own, through a second connection.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "value/CVXValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace storage {

struct SQLiteError {
    int code = 0;  // the SQLite result code; 0 means no error
    std::string message;
    explicit operator bool() const { return code != 0; }
};

// One row of a running query, read by column index; valid only during the
// call that hands it over.
class SQLiteRowView {
public:
    explicit SQLiteRowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
    int size() const;
    const char* name(int column) const;
    // Integers, reals, texts and blobs as those values; SQL NULL as null.
    CVXValue value(int column) const;
    bool isNull(int column) const;
    bool isInteger(int column) const;
    bool isText(int column) const;
    int64_t integer(int column) const;
    // The text of a column; empty for null.
    std::string_view text(int column) const;

private:
    sqlite3_stmt* stmt_;
};

class SQLiteDatabase {
public:
    using Row = CVXValue::Map;  // column name -> value
    using RowReader = std::function<void(const SQLiteRowView&)>;
    // A migration brings the schema from version N-1 to N (its index + 1).
    using Migration = std::function<bool(SQLiteDatabase&, SQLiteError&)>;

    SQLiteDatabase() = default;
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Opens (creating) the file, turns on WAL and foreign keys, and runs the
    // migrations the file has not seen yet, each in its own transaction.
    [[nodiscard]] bool open(const std::string& path, const std::vector<Migration>& migrations,
                            SQLiteError& error);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // Whether the file that open() found was there but empty (no bytes, and
    // nothing in a WAL beside it): it was opened as a new database, which is
    // right for a file never written and the only way on for one that lost
    // its contents; the caller decides whom to tell.
    bool foundEmptyFile() const { return foundEmptyFile_; }
    const std::string& path() const { return path_; }
    int schemaVersion();

    // Runs one statement with bound parameters (?1, ?2, ... in order).
    [[nodiscard]] bool execute(const std::string& sql, const std::vector<CVXValue>& params,
                               SQLiteError& error);
    // Runs a statement and collects its rows.
    [[nodiscard]] bool query(const std::string& sql, const std::vector<CVXValue>& params,
                             std::vector<Row>& rows, SQLiteError& error);
    // Runs a statement and hands each row to `reader` as it is stepped.
    [[nodiscard]] bool query(const std::string& sql, const std::vector<CVXValue>& params,
                             const RowReader& reader, SQLiteError& error);
    // Runs several statements without parameters (schema scripts).
    [[nodiscard]] bool executeScript(const std::string& sql, SQLiteError& error);
    int changes() const;

    [[nodiscard]] bool begin(SQLiteError& error);
    [[nodiscard]] bool commit(SQLiteError& error);
    void rollback();
    bool inTransaction() const;

    // Column names of a table, for checking names callers pass in.
    std::vector<std::string> columns(const std::string& table);

    // When committed pages are copied into the database file. Below
    // `background` WAL frames, a pass runs in the background once commits
    // have paused for `pause`; from `background` frames on, one starts at
    // once; from `writer` frames on, the writer checkpoints itself, waiting
    // for a background pass if one runs, so that the WAL stays bounded when
    // writes never pause long enough for the background to catch up. A WAL
    // keeps its file while writes go on, so that each restart of a burst
    // writes over pages the file already has; once commits have paused and
    // every frame is copied, a WAL longer than `idle` frames is cut back to
    // nothing. Takes effect at once.
    struct CheckpointFrames {
        int background = 4096;
        int writer = 16384;
        int idle = 4096;
        platform::dispatch::Duration pause = std::chrono::milliseconds(250);
    };
    void setCheckpointFrames(CheckpointFrames frames) { checkpointFrames_ = frames; }

private:
    struct Checkpointer;
    static int p_walHook(void* context, sqlite3* db, const char* name, int frames);

    sqlite3_stmt* p_prepare(const std::string& sql, SQLiteError& error);
    bool p_bind(sqlite3_stmt* stmt, const std::vector<CVXValue>& params, SQLiteError& error);
    void p_fail(SQLiteError& error, int code);

    sqlite3* db_ = nullptr;
    std::string path_;
    bool foundEmptyFile_ = false;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::shared_ptr<Checkpointer> checkpointer_;
    CheckpointFrames checkpointFrames_;
};

}  // namespace storage
