/*
 * Gives store tests a private application home, a look at committed rows through a separate
 * connection, and helpers that read and build records. The fixture sets the home before a test
 * body runs, and its database paths are derived from it. The read helpers record a test failure
 * when the store reports an error but still return what they got, so the test goes on.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/CVXDataStorager.h"
#include "core/CVXMessage.h"
#include "platform/foundation/FilePaths.h"
#include "storage/CVXCoreDataStorager.h"
#include "storage/SQLiteDatabase.h"

namespace storetest {

namespace fs = std::filesystem;

// A fresh application home per test, and a second connection to look at a
// database file the way another process would: it sees committed rows only.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() /
               ("corvex-store-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        platform::foundation::FilePaths::setHome(home);
        // Must follow setHome, because the documents path is taken from the home in force at that
        // moment.
        databases = platform::foundation::FilePaths::documents() / "databases";
    }
    void TearDown() override { fs::remove_all(home); }

    // Maps an identifier to its database file, so "alice" gives alice_db.sqlite in the databases
    // directory. It only builds the path and does not create anything.
    fs::path file(const std::string& identifier) const {
        return databases / (identifier + "_db.sqlite");
    }

    // Committed rows of a table in a file, by the given SQL.
    std::vector<storage::SQLiteDatabase::Row> committed(const std::string& identifier,
                                                        const std::string& sql) const {
        storage::SQLiteDatabase db;
        storage::SQLiteError e;
        std::vector<storage::SQLiteDatabase::Row> rows;
        // Opened with the store's own migration list, since a shorter one would be refused for a
        // file with a newer schema.
        if (!db.open(file(identifier).string(), CVXCoreDataStorager::migrations(), e)) {
            ADD_FAILURE() << "cannot open " << identifier << ": " << e.message;
            return rows;
        }
        EXPECT_TRUE(db.query(sql, {}, rows, e)) << e.message;
        return rows;
    }
    // A table name cannot be bound as a parameter, so it is quoted into the SQL and must not
    // contain a double quote itself.
    size_t committedCount(const std::string& identifier, const std::string& table) const {
        auto rows = committed(identifier, "SELECT count(*) AS n FROM \"" + table + "\"");
        // Zero can also mean that the open or the query failed, but committed() has then already
        // failed the test.
        return rows.empty() ? 0 : static_cast<size_t>(rows[0]["n"].toInt64());
    }

    fs::path home;
    fs::path databases;
};

// A record store operation that must succeed: a write's status, and reads
// through a local error that is checked.
#define EXPECT_STORED(operation)                                                                  \
    do {                                                                                          \
        CVXStatusInfo storedStatus_ = (operation);                                                \
        EXPECT_FALSE(storedStatus_.isError()) << #operation << ": " << storedStatus_.errorInfo(); \
    } while (false)

inline CVXValue readRecord(CVXDataStorager& store, std::string_view key, CVXFourCC type) {
    CVXStatusInfo error;
    CVXValue value = store.objectForKey(key, type, error);
    EXPECT_FALSE(error.isError()) << error.errorInfo();
    return value;
}

// The arguments go to objectsForType unchanged, with the error added last, so callers pass
// everything but the error.
template <class... Args>
CVXValue::List readList(CVXDataStorager& store, Args&&... args) {
    CVXStatusInfo error;
    CVXValue::List list = store.objectsForType(std::forward<Args>(args)..., error);
    EXPECT_FALSE(error.isError()) << error.errorInfo();
    return list;
}

// Builds a new text message that is not stored anywhere. `micros` counts from the clock's epoch,
// so 1500000 is 1.5 seconds after it.
inline std::shared_ptr<CVXChatMessage> chatMessage(const std::string& identifier,
                                                   const std::string& peer, int64_t micros,
                                                   const std::string& body) {
    auto m = std::make_shared<CVXChatMessage>();
    m->setIdentifier(identifier);
    m->setPeer(peer);
    m->setTime(CVXValue::Date(std::chrono::microseconds(micros)));
    auto text = std::make_shared<CVXTextContent>();
    text->setBody(body);
    m->setContent(text);
    return m;
}

}  // namespace storetest
