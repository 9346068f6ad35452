#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "storage/SQLiteDatabase.h"

namespace fs = std::filesystem;
using storage::SQLiteDatabase;
using storage::SQLiteError;

namespace {
class SQLiteDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("corvex-sqlite-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "test_db.sqlite").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::vector<SQLiteDatabase::Migration> migrations(int count) {
        std::vector<SQLiteDatabase::Migration> all = {
            [](SQLiteDatabase& db, SQLiteError& e) {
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
    for (const auto& [k, v] : cases) {
        ASSERT_TRUE(db.execute("INSERT INTO t (k, v) VALUES (?1, ?2)", {k, v}, e)) << k;
    }
    std::vector<SQLiteDatabase::Row> rows;
    ASSERT_TRUE(db.query("SELECT k, v FROM t ORDER BY k", {}, rows, e));
    ASSERT_EQ(rows.size(), cases.size());
    std::map<std::string, CVXValue> got;
    for (auto& r : rows) {
        got[r["k"].toString()] = r["v"];
    }
    EXPECT_EQ(got["text"].toString(), "张三's \"quote\"; DROP TABLE t; --");
    EXPECT_EQ(got["int"].toInt64(), -42);
    EXPECT_EQ(got["big"].toInt64(), INT64_MAX);
    EXPECT_EQ(got["double"].toDouble(), 2.5);
    EXPECT_EQ(got["bool"].toInt64(), 1);
    EXPECT_EQ(got["date"].toInt64(), date.time_since_epoch().count());
    EXPECT_EQ(got["bytes"].bytes(), (CVXValue::Bytes{0, 1, 255}));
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
        ASSERT_TRUE(db.open(path, migrations(2), e)) << e.message;
        EXPECT_EQ(db.schemaVersion(), 2);
        std::vector<SQLiteDatabase::Row> rows;
        ASSERT_TRUE(db.query("SELECT v, extra FROM t", {}, rows, e));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["extra"].toInt64(), 7);  // old rows kept through the migration
    }
    SQLiteDatabase older;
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
    broken.push_back([](SQLiteDatabase& db, SQLiteError& err) {
        return db.executeScript("ALTER TABLE t ADD COLUMN half INTEGER; THIS IS NOT SQL", err);
    });
    SQLiteDatabase db;
    EXPECT_FALSE(db.open(path, broken, e));
    EXPECT_TRUE(e);
    ASSERT_TRUE(db.open(path, migrations(1), e)) << e.message;
    EXPECT_EQ(db.schemaVersion(), 1);
    EXPECT_EQ(db.columns("t"), (std::vector<std::string>{"k", "v"}));
}

TEST_F(SQLiteDatabaseTest, ErrorsAreValuesAndTransactionsRollBack) {
    SQLiteDatabase db;
    SQLiteError e;
    EXPECT_FALSE(db.execute("SELECT 1", {}, e));  // not open
    ASSERT_TRUE(db.open(path, migrations(1), e));
    e = {};
    EXPECT_FALSE(db.execute("SELEC nonsense", {}, e));
    EXPECT_TRUE(e);
    e = {};
    EXPECT_FALSE(db.execute("INSERT INTO t (k, v) VALUES (?1, ?2)", {"only one"}, e));
    EXPECT_TRUE(e);

    e = {};
    ASSERT_TRUE(db.begin(e));
    ASSERT_TRUE(db.execute("INSERT INTO t (k, v) VALUES ('x', 1)", {}, e));
    db.rollback();
    std::vector<SQLiteDatabase::Row> rows;
    ASSERT_TRUE(db.query("SELECT * FROM t", {}, rows, e));
    EXPECT_TRUE(rows.empty());

    fs::path notADir = dir / "file";
    std::ofstream(notADir) << "x";
    SQLiteDatabase bad;
    EXPECT_FALSE(bad.open((notADir / "db.sqlite").string(), migrations(1), e));
    EXPECT_TRUE(e);
}
