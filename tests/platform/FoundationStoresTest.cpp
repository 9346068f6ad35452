/*
 * These tests check how settings and secrets are kept on disk under a home folder. The fixture
 * points FilePaths at a fresh temporary folder before each test, and the stores build their file
 * paths from it. The tests write through one store object and then read through a second one
 * opened on the same file, so values must come from disk to pass.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/FilePaths.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"

namespace fs = std::filesystem;
using namespace platform::foundation;

namespace {
class FoundationStoresTest : public ::testing::Test {
protected:
    // The process id and the test name make the folder unique, so test processes running side by
    // side do not share one. It is emptied first in case an earlier run with the same id left
    // files behind.
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("corvex-home-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        FilePaths::setHome(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};
}  // namespace

TEST_F(FoundationStoresTest, HomeHoldsThePhoneFolders) {
    EXPECT_EQ(FilePaths::documents(), root / "Documents");
    EXPECT_EQ(FilePaths::caches(), root / "Library" / "Caches");
    EXPECT_EQ(FilePaths::tmp(), root / "tmp");
    EXPECT_TRUE(fs::is_directory(root / "Documents"));
}

TEST_F(FoundationStoresTest, KeychainKeepsItemsInAnOwnerOnlyFile) {
    Keychain chain(FilePaths::library() / "Keychains" / "keychain.json");
    // The explicit length 10 keeps the bytes after the embedded NUL: 4 + 1 + 4 + 1. The last byte,
    // 0xff, is never valid UTF-8, so the store has to carry arbitrary bytes.
    std::string secret("pass\0word\xff", 10);
    ASSERT_TRUE(chain.setItem("com.corvex.app.authinfo", "com.corvex.app.authinfo", secret));
    EXPECT_EQ(chain.item("com.corvex.app.authinfo", "com.corvex.app.authinfo"), secret);
    struct stat st {};
    ASSERT_EQ(::stat(chain.file().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    ASSERT_TRUE(chain.setItem("com.corvex.app.authinfo", "com.corvex.app.authinfo", "new"));
    EXPECT_EQ(chain.item("com.corvex.app.authinfo", "com.corvex.app.authinfo"), "new");

    Keychain reopened(chain.file());  // survives a restart
    EXPECT_EQ(reopened.item("com.corvex.app.authinfo", "com.corvex.app.authinfo"), "new");
    EXPECT_TRUE(reopened.removeItem("com.corvex.app.authinfo", "com.corvex.app.authinfo"));
    EXPECT_EQ(reopened.item("com.corvex.app.authinfo", "com.corvex.app.authinfo"), std::nullopt);
    EXPECT_EQ(reopened.item("never", "stored"), std::nullopt);
}

TEST_F(FoundationStoresTest, UserDefaultsPersistAndSurviveADamagedFile) {
    auto file = FilePaths::preferences() / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.setObject("KEY_GUIDE", true);
        defaults.setObject("com.corvex.app.missed.call.counts", 3);
        defaults.setObject("gone", "x");
        defaults.removeObjectForKey("gone");
    }
    UserDefaults again(file);
    EXPECT_TRUE(again.objectForKey("KEY_GUIDE").isBool());
    EXPECT_TRUE(again.boolForKey("KEY_GUIDE"));
    EXPECT_EQ(again.objectForKey("com.corvex.app.missed.call.counts").toInt64(), 3);
    EXPECT_TRUE(again.objectForKey("gone").isNull());

    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the next store opens the file.
    std::ofstream(file) << "{not json";
    UserDefaults damaged(file);
    EXPECT_TRUE(damaged.objectForKey("KEY_GUIDE").isNull());
    damaged.setObject("KEY_GUIDE", false);
    UserDefaults repaired(file);
    EXPECT_FALSE(repaired.boolForKey("KEY_GUIDE"));
    // A missing key gives null, as checked above, so the type shows that false was really stored.
    EXPECT_TRUE(repaired.objectForKey("KEY_GUIDE").isBool());
}
