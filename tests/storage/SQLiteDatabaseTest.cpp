/*
 * Runs SQLiteDatabase against real files in a temporary directory, covering binding, migrations,
 * errors, commit visibility, WAL size and failed writes. Opening the same file with a longer or
 * shorter migration list plays the part of an upgrade or of an older program. The WAL tests write
 * through SQLiteDatabase and check the result through Reader, a separate read-only connection, so
 * they see what reached the file and not what the writer has in memory. insertRows makes the bulk
 * data, and its keys must continue from the last committed row because k is a primary key.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "storage/SQLiteDatabase.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using storage::SQLiteDatabase;
using storage::SQLiteError;

namespace {
class SQLiteDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run in parallel out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("corvex-sqlite-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by a run that crashed could otherwise be
        // picked up here.
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "test_db.sqlite").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Gives the first `count` schema steps, so migrations(1) is the schema at version 1 and
    // migrations(2) the one at version 2. `count` must not exceed 2, since resize would then pad
    // the list with default-constructed entries.
    static std::vector<SQLiteDatabase::Migration> migrations(int count) {
        std::vector<SQLiteDatabase::Migration> all = {
            [](SQLiteDatabase& db, SQLiteError& e) {
                // v has no declared type, so SQLite applies no conversion and each value keeps the
                // storage class it was bound with. The read-back test relies on this.
                return db.executeScript("CREATE TABLE t (k TEXT PRIMARY KEY, v)", e);
            },
            [](SQLiteDatabase& db, SQLiteError& e) {
                return db.executeScript("ALTER TABLE t ADD COLUMN extra INTEGER DEFAULT 7", e);
            },
        };
        all.resize(static_cast<size_t>(count));
        return all;
    }

    fs::path dir;
    std::string path;
};
}  // namespace

TEST_F(SQLiteDatabaseTest, BindsEveryValueKindAndReadsItBack) {
    SQLiteDatabase db;
    SQLiteError e;
    ASSERT_TRUE(db.open(path, migrations(1), e)) << e.message;
    // The six decimals make a lost fraction show up in the tick count compared below.
    auto date = CVXValue::dateFromSeconds(1765700000.123456);
    const std::vector<std::pair<std::string, CVXValue>> cases = {
        {"text", "张三's \"quote\"; DROP TABLE t; --"},
        {"int", int64_t{-42}},
        {"big", int64_t{INT64_MAX}},
        {"double", 2.5},
        {"bool", true},
        {"date", date},
        {"bytes", CVXValue::Bytes{0, 1, 255}},
        {"null", CVXValue()},
    };
    // Values go in through placeholders, so the quotes and the DROP TABLE in the first case stay
    // plain data.
    for (const auto& [k, v] : cases) {
        ASSERT_TRUE(db.execute("INSERT INTO t (k, v) VALUES (?1, ?2)", {k, v}, e)) << k;
    }
    std::vector<SQLiteDatabase::Row> rows;
    ASSERT_TRUE(db.query("SELECT k, v FROM t ORDER BY k", {}, rows, e));
    ASSERT_EQ(rows.size(), cases.size());
    // The query returns rows in key order, not in the order of the cases, so they are looked up by
    // key.
    std::map<std::string, CVXValue> got;
    for (auto& r : rows) {
        got[r["k"].toString()] = r["v"];
    }
    EXPECT_EQ(got["text"].toString(), "张三's \"quote\"; DROP TABLE t; --");
    EXPECT_EQ(got["int"].toInt64(), -42);
    EXPECT_EQ(got["big"].toInt64(), INT64_MAX);
    EXPECT_EQ(got["double"].toDouble(), 2.5);
    // SQLite has no boolean storage class, so true comes back as the integer 1. The date likewise
    // comes back as an integer, its tick count.
    EXPECT_EQ(got["bool"].toInt64(), 1);
    EXPECT_EQ(got["date"].toInt64(), date.time_since_epoch().count());
    EXPECT_EQ(got["bytes"].bytes(), (CVXValue::Bytes{0, 1, 255}));
    // Looking up a missing key would also produce a null value here; the row count checked above
    // rules that out.
    EXPECT_TRUE(got["null"].isNull());
    EXPECT_EQ(db.columns("t"), (std::vector<std::string>{"k", "v"}));
    EXPECT_TRUE(db.columns("t; DROP TABLE t").empty());
}

TEST_F(SQLiteDatabaseTest, MigratesOnceAndRefusesANewerSchema) {
    SQLiteError e;
    {
        SQLiteDatabase db;
        ASSERT_TRUE(db.open(path, migrations(1), e));
        EXPECT_EQ(db.schemaVersion(), 1);
        ASSERT_TRUE(db.execute("INSERT INTO t (k, v) VALUES ('a', 1)", {}, e));
    }
    {
        SQLiteDatabase db;
        // The file is at version 1, so only the second step may run: repeating the first would
        // fail, because its CREATE TABLE has no IF NOT EXISTS.
        ASSERT_TRUE(db.open(path, migrations(2), e)) << e.message;
        EXPECT_EQ(db.schemaVersion(), 2);
        std::vector<SQLiteDatabase::Row> rows;
        ASSERT_TRUE(db.query("SELECT v, extra FROM t", {}, rows, e));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["extra"].toInt64(), 7);  // old rows kept through the migration
    }
    SQLiteDatabase older;
    // The file is now at version 2 and this list ends at 1, so opening must fail instead of
    // working on an unknown schema.
    EXPECT_FALSE(older.open(path, migrations(1), e));
    EXPECT_TRUE(e);
}

TEST_F(SQLiteDatabaseTest, AFailedMigrationLeavesTheFileAsItWas) {
    SQLiteError e;
    {
        SQLiteDatabase db;
        ASSERT_TRUE(db.open(path, migrations(1), e));
        ASSERT_TRUE(db.execute("INSERT INTO t (k, v) VALUES ('a', 1)", {}, e));
    }
    auto broken = migrations(1);
    // The ALTER is valid and comes before the syntax error, so the column `half` would remain if
    // the step were not undone as a whole.
    broken.push_back([](SQLiteDatabase& db, SQLiteError& err) {
        return db.executeScript("ALTER TABLE t ADD COLUMN half INTEGER; THIS IS NOT SQL", err);
    });
    SQLiteDatabase db;
    EXPECT_FALSE(db.open(path, broken, e));
    EXPECT_TRUE(e);
    // The same object is opened again, so a failed open must also leave it reusable. With one
    // migration and a file still at version 1, no step is left to run.
    ASSERT_TRUE(db.open(path, migrations(1), e)) << e.message;
    EXPECT_EQ(db.schemaVersion(), 1);
    EXPECT_EQ(db.columns("t"), (std::vector<std::string>{"k", "v"}));
}

TEST_F(SQLiteDatabaseTest, ErrorsAreValuesAndTransactionsRollBack) {
    SQLiteDatabase db;
    SQLiteError e;
    EXPECT_FALSE(db.execute("SELECT 1", {}, e));  // not open
    ASSERT_TRUE(db.open(path, migrations(1), e));
    // The error is cleared before each attempt, otherwise one left by the previous call would
    // satisfy the check that follows.
    e = {};
    EXPECT_FALSE(db.execute("SELEC nonsense", {}, e));
    EXPECT_TRUE(e);
    e = {};
    // SQLite itself treats an unbound placeholder as NULL, so the mismatch between two
    // placeholders and one value has to be reported by the wrapper.
    EXPECT_FALSE(db.execute("INSERT INTO t (k, v) VALUES (?1, ?2)", {"only one"}, e));
    EXPECT_TRUE(e);

    e = {};
    ASSERT_TRUE(db.begin(e));
    ASSERT_TRUE(db.execute("INSERT INTO t (k, v) VALUES ('x', 1)", {}, e));
    db.rollback();
    std::vector<SQLiteDatabase::Row> rows;
    ASSERT_TRUE(db.query("SELECT * FROM t", {}, rows, e));
    EXPECT_TRUE(rows.empty());

    // A plain file used as a directory makes the path impossible to open whatever the user's
    // permissions.
    fs::path notADir = dir / "file";
    std::ofstream(notADir) << "x";
    SQLiteDatabase bad;
    EXPECT_FALSE(bad.open((notADir / "db.sqlite").string(), migrations(1), e));
    EXPECT_TRUE(e);
}

namespace {

// A plain connection through SQLite's default file layer, as another process
// would open the file.
struct Reader {
    explicit Reader(const std::string& path) {
        // The result is not checked: if opening fails, preparing a statement fails too and text()
        // returns "(error)". The file must already exist, as a read-only open does not create it.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Reader() { sqlite3_close_v2(db); }
    // Returns the first column of the first row, "(error)" when the statement fails or gives no
    // row, and an empty string for NULL.
    std::string text(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string out = "(error)";
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(stmt, 0);
            // The text belongs to the statement, so it is copied before finalize releases it.
            out = t ? reinterpret_cast<const char*>(t) : "";
        }
        // Finalizing also ends the read transaction. A statement left open would keep its old
        // snapshot, hiding later commits and holding back the WAL's restart. A null statement is
        // accepted.
        sqlite3_finalize(stmt);
        return out;
    }
    sqlite3* db = nullptr;
};

// Inserts keys `first` to `first + count - 1`, stopping at the first failure. It neither begins
// nor ends a transaction, so that is left to the caller.
bool insertRows(SQLiteDatabase& db, int first, int count, SQLiteError& e) {
    for (int i = first; i < first + count; ++i) {
        // Incompressible-looking values, a page or so each.
        std::string value(3000, 'a');
        for (size_t c = 0; c < value.size(); ++c) {
            // The letters depend on both row and position: row 1 starts with 'f' (31 % 26 = 5) and
            // then 'm' (38 % 26 = 12).
            value[c] = static_cast<char>('a' + (i * 31 + c * 7) % 26);
        }
        if (!db.execute("INSERT INTO t (k, v) VALUES (?1, ?2)", {std::to_string(i), value}, e)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Committed frames are gathered and written at once; another connection must
// still see each commit the moment it returns, including transactions whose
// pages spilled to the WAL early or that were rolled back after spilling, and
// the WAL must stay bounded while checkpoints run in the background.
TEST_F(SQLiteDatabaseTest, EveryCommitIsVisibleAtOnceAndTheWalStaysBounded) {
    SQLiteDatabase db;
    SQLiteError e;
    ASSERT_TRUE(db.open(path, migrations(1), e)) << e.message;
    constexpr int kWriterFrames = 300;
    db.setCheckpointFrames({.background = 20, .writer = kWriterFrames});
    ASSERT_TRUE(db.executeScript("PRAGMA cache_size=8;", e));  // big transactions spill
    // Opened before the loop, so one long-lived connection has to notice every later commit.
    Reader reader(path);

    int committed = 0;
    uintmax_t largestWal = 0;
    for (int round = 0; round < 60; ++round) {
        // Rounds 9, 19, 29 and so on are big. Their 150 values of 3000 bytes need about a page
        // each, far more than the 8 cached pages.
        bool big = round % 10 == 9;
        int rows = big ? 150 : 12;
        ASSERT_TRUE(db.begin(e));
        ASSERT_TRUE(insertRows(db, committed, rows, e)) << e.message;
        // Rounds 9, 29 and 49 roll back, while 19, 39 and 59 commit. `committed` does not move on
        // a rollback, so the next round reuses the same keys and would hit the primary key if any
        // row had survived.
        if (big && round % 20 == 9) {
            db.rollback();
        } else {
            ASSERT_TRUE(db.commit(e)) << e.message;
            committed += rows;
        }
        ASSERT_EQ(reader.text("SELECT count(*) FROM t"), std::to_string(committed)) << round;
        largestWal = std::max(largestWal, fs::file_size(path + "-wal"));
    }
    EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
    // The background copies pages into the database file while the writer
    // keeps its connection open.
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::file_size(path) > 100 * 4096; }));
    // At most the writer's limit plus one big transaction (about two pages a
    // row and the index pages it touches).
    EXPECT_LT(largestWal, (kWriterFrames + 400) * (4096 + 24) + 32);

    db.close();
    ASSERT_TRUE(db.open(path, migrations(1), e));
    std::vector<SQLiteDatabase::Row> rows;
    ASSERT_TRUE(db.query("SELECT count(*) AS n FROM t", {}, rows, e));
    EXPECT_EQ(rows.at(0)["n"].toInt64(), committed);
}

// A burst's WAL keeps its file from one restart to the next; once commits
// pause and every frame is in the database file, a WAL longer than the idle
// bound is cut back, and nothing committed goes with it.
TEST_F(SQLiteDatabaseTest, AWalLongerThanTheIdleBoundIsCutOnceCommitsPause) {
    SQLiteDatabase db;
    SQLiteError e;
    ASSERT_TRUE(db.open(path, migrations(1), e)) << e.message;
    constexpr int kIdleFrames = 50;
    // The background threshold of 1048576 frames is far beyond what this test writes, which leaves
    // the restarts in the loop to the writer's limit of 120. The pause has to be longer than the
    // gap between two commits, or a cut could shrink the file inside the loop.
    db.setCheckpointFrames({.background = 1 << 20,
                            .writer = 120,
                            .idle = kIdleFrames,
                            .pause = std::chrono::milliseconds(500)});
    const uintmax_t idleBytes = kIdleFrames * (4096 + 24);
    int committed = 0;
    uintmax_t previous = 0;
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(db.begin(e) && insertRows(db, committed, 10, e) && db.commit(e)) << e.message;
        committed += 10;
        uintmax_t size = fs::file_size(path + "-wal");
        EXPECT_GE(size, previous) << round;  // the writer's restarts keep the file
        previous = size;
    }
    // Without this the wait below could succeed at once, with nothing having been cut.
    ASSERT_GT(previous, idleBytes);
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::file_size(path + "-wal") <= idleBytes; }));
    Reader reader(path);
    EXPECT_EQ(reader.text("SELECT count(*) FROM t"), std::to_string(committed));
    EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
    // Writes go on after the cut.
    ASSERT_TRUE(db.begin(e) && insertRows(db, committed, 10, e) && db.commit(e)) << e.message;
    EXPECT_EQ(reader.text("SELECT count(*) FROM t"), std::to_string(committed + 10));
}

// A commit whose frames cannot be written must fail, not report success, and
// leave the rows committed before it readable; the next commit works again.
TEST_F(SQLiteDatabaseTest, ACommitThatCannotBeWrittenFailsAndLosesNothingEarlier) {
    SQLiteDatabase db;
    SQLiteError e;
    ASSERT_TRUE(db.open(path, migrations(1), e)) << e.message;
    ASSERT_TRUE(db.begin(e) && insertRows(db, 0, 10, e) && db.commit(e)) << e.message;

    // Writes past this size fail with EFBIG instead of raising SIGXFSZ.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Leaves 8192 bytes of growth, less than two frames of 4120 bytes, while the 100 rows need
    // about a hundred pages.
    limited.rlim_cur = fs::file_size(path + "-wal") + 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Outcomes are kept in variables and checked only after the limit is restored. A failing
    // ASSERT would return early and leave the whole test process unable to write larger files.
    bool began = db.begin(e);
    bool wrote = began && insertRows(db, 10, 100, e);
    SQLiteError commitError;
    bool committed = wrote && db.commit(commitError);
    // Only the soft limit was lowered, so putting it back needs no privilege.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(wrote) << e.message;
    EXPECT_FALSE(committed);
    EXPECT_TRUE(commitError);
    db.rollback();

    Reader reader(path);
    EXPECT_EQ(reader.text("SELECT count(*) FROM t"), "10");
    e = {};
    // Keys 10 to 14 were also part of the failed commit, so these inserts would collide if any of
    // its rows had stayed.
    ASSERT_TRUE(db.begin(e) && insertRows(db, 10, 5, e) && db.commit(e)) << e.message;
    EXPECT_EQ(reader.text("SELECT count(*) FROM t"), "15");
    EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
}

TEST_F(SQLiteDatabaseTest, AnEmptyFileOpensAsANewDatabaseAndIsToldApartFromANewOne) {
    struct Case {
        const char* name;
        bool emptyFileFirst;
        bool expectFound;
    };
    for (const Case& c : {Case{"no file yet", false, false}, Case{"an empty file", true, true}}) {
        SCOPED_TRACE(c.name);
        // The second case must not meet the first one's database, and a WAL left beside a new file
        // would not belong to it.
        fs::remove(path);
        fs::remove(path + "-wal");
        fs::remove(path + "-shm");
        if (c.emptyFileFirst) {
            // The temporary stream creates the file with zero length and closes it at the end of
            // the statement.
            std::ofstream{path};
            ASSERT_EQ(fs::file_size(path), 0u);
        }
        SQLiteDatabase db;
        SQLiteError e;
        ASSERT_TRUE(db.open(path, migrations(2), e)) << e.message;
        EXPECT_EQ(db.foundEmptyFile(), c.expectFound);
        EXPECT_EQ(db.schemaVersion(), 2);
        ASSERT_TRUE(db.execute("INSERT INTO t (k, v) VALUES ('k', 1)", {}, e)) << e.message;
        db.close();
        // The flag describes the current opening only, so closing clears it.
        EXPECT_FALSE(db.foundEmptyFile());

        // Written once, it is an ordinary database from then on.
        ASSERT_TRUE(db.open(path, migrations(2), e)) << e.message;
        EXPECT_FALSE(db.foundEmptyFile());
        std::vector<SQLiteDatabase::Row> rows;
        ASSERT_TRUE(db.query("SELECT v FROM t", {}, rows, e)) << e.message;
        EXPECT_EQ(rows.size(), 1u);
    }
}
