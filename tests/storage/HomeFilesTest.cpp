#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/FilePaths.h"
#include "platform/foundation/UserDefaults.h"
#include "storage/CVXCoreDataStorager.h"
#include "storage/CVXIOSResourceStorager.h"
#include "storage/ZELKeyChain.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Every entry under `root` (and root itself) that another user could read,
// write or enter.
std::vector<std::string> openToOthers(const fs::path& root) {
    std::vector<std::string> open;
    auto check = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
            open.push_back(p.lexically_relative(root).string() + " " + mode);
        }
    };
    check(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        check(entry.path());
    }
    return open;
}

}  // namespace

TEST(HomeFilesTest, ALoginLeavesNothingReadableByOthers) {
    testsupport::ScopedTempHome home;
    // A home left open by an earlier version is narrowed when first used.
    fs::create_directories(home.root());
    fs::permissions(home.root(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    platform::foundation::FilePaths::setHome(home.root());

    {
        CVXCoreDataStorager store;
        ASSERT_FALSE(store.setStoragerIdentifier("alice").isError());
        CVXStatusInfo error = store.storeObject("v", "k", kCVXRecordTypeAny);
        ASSERT_FALSE(error.isError()) << error.errorInfo();
        ASSERT_EQ(store.objectForKey("k", kCVXRecordTypeAny, error), CVXValue("v"));

        CVXIOSResourceStorager resources;
        ASSERT_TRUE(resources.setStoragerIdentifier("alice"));
        auto images =
            resources.pathForResourceType(kCVXResourceTypeImage, kCVXResourceMaskUser, true);
        ASSERT_TRUE(images);
        std::error_code ec;
        ASSERT_TRUE(platform::foundation::writeFileAtomically(*images / "r1", "png", ec))
            << ec.message();
        ASSERT_TRUE(ZELKeyChain::setSecurityObject(CVXValue::map({{"password", "p"}}), "auth"));
        platform::foundation::UserDefaults::standard().setObject("lastUser", "alice");

        // The write-ahead log and its index exist while the store is open.
        auto databases = platform::foundation::FilePaths::documents() / "databases";
        EXPECT_TRUE(fs::exists(databases / "alice_db.sqlite-wal"));
        EXPECT_EQ(openToOthers(home.root()), std::vector<std::string>());
    }
    EXPECT_EQ(openToOthers(home.root()), std::vector<std::string>());
}

// One rule for every name from outside that becomes a path: the resource
// area and the record store accept and refuse the same names.
TEST(HomeFilesTest, OneNameRuleForStoreAndResources) {
    testsupport::ScopedTempHome home;
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> table = {
        {"alice", true},
        {"bob.smith@ship+1", true},
        {"13800000000", true},
        {"a_b-c", true},
        {"张三", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {std::string(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a..b", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:d", false},
        {"x y", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"bell\x07", false},
        {"del\x7f", false},
        {std::string("nul\0byte", 8), false},
    };
    CVXCoreDataStorager store;
    CVXIOSResourceStorager resources;
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::foundation::isSafeFileName(c.name), c.safe);
        EXPECT_EQ(resources.setStoragerIdentifier(c.name), c.safe);
        EXPECT_EQ(resources.fileForName(c.name, kCVXResourceTypeImage, kCVXResourceMaskApp),
                  std::nullopt);
        EXPECT_EQ(store.setStoragerIdentifier(c.name).isError(), !c.safe);
    }
}

// A program that makes its store before it chooses its home (a bench's
// members, a test's fixture) writes into the chosen home, never into the one
// that was current before: that was the user's real home.
TEST(HomeFilesTest, AStoreWritesUnderTheHomeChosenAfterItWasMade) {
    testsupport::ScopedTempHome earlier;
    const fs::path chosen = earlier.root().string() + "-chosen";
    fs::remove_all(chosen);
    {
        CVXCoreDataStorager store;
        platform::foundation::FilePaths::setHome(chosen);
        ASSERT_FALSE(store.setStoragerIdentifier("alice").isError());
        CVXStatusInfo error = store.storeObject("v", "k", kCVXRecordTypeAny);
        ASSERT_FALSE(error.isError()) << error.errorInfo();
        EXPECT_EQ(store.databaseStoreUrl().parent_path(), chosen / "Documents" / "databases");
    }
    EXPECT_TRUE(fs::exists(chosen / "Documents" / "databases"));
    EXPECT_FALSE(fs::exists(earlier.root()));
    fs::remove_all(chosen);
}
