// The bundle's localized strings, files and property lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

namespace {

using namespace platform::foundation;
namespace fs = std::filesystem;

// Each test gets a folder carrying its own name and makes it the bundle. The bundle path outlives
// the fixture object, so the former one is saved before the constructor changes it.
struct BundleFolder : ::testing::Test {
    fs::path dir =
        fs::temp_directory_path() /
        ("corvex-bundle-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string previous = bundlePath();
    BundleFolder() {
        fs::create_directories(dir / "sounds");
        setBundlePath(dir.string());
    }
    ~BundleFolder() override {
        // Restored before the folder is deleted, so the bundle path doesn't point at a removed
        // folder.
        setBundlePath(previous);
        fs::remove_all(dir);
    }
    // The name is relative to the bundle folder, and an existing file is replaced. The temporary
    // stream closes at the end of the statement, so the next line can read the whole file.
    void write(const fs::path& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

TEST_F(BundleFolder, LocalizedStringsFallBackToTheKey) {
    write("Localizable.json", R"({"STR_OPERATE_WAITING": "请稍候...", "NUMBER": 3})");
    setBundlePath(dir.string());
    EXPECT_EQ(localizedString("STR_OPERATE_WAITING"), "请稍候...");
    EXPECT_EQ(localizedString("STR_MISSING"), "STR_MISSING");
    EXPECT_EQ(localizedString("NUMBER"), "NUMBER") << "only texts count";
    write("Localizable.json", "{ not json");
    // The path is set again after the rewrite, so that the lookup meets the new file; text that
    // doesn't parse leaves the key as the answer.
    setBundlePath(dir.string());
    EXPECT_EQ(localizedString("STR_OPERATE_WAITING"), "STR_OPERATE_WAITING");
}

TEST_F(BundleFolder, ResourcesAreFoundInsideTheBundleOnly) {
    write("sounds/alert.caf", "RIFF");
    // The sound is found in its subfolder although the caller names only the file.
    EXPECT_EQ(pathForResource("alert", "caf"), dir / "sounds" / "alert.caf");
    EXPECT_EQ(pathForResource("mute", "mp3"), std::nullopt);
    EXPECT_EQ(pathForResource("../alert", "caf"), std::nullopt);
    EXPECT_EQ(pathForResource("", "caf"), std::nullopt);
}

TEST_F(BundleFolder, PropertyListsReadAndWriteEveryKind) {
    // One value of each kind, with a zero byte in the data and an empty map inside a mixed list.
    // The ratio 0.5 is exact in binary, so comparing for equality after the round trip is fair.
    CVXValue value = CVXValue::map({{"name", "Corvex"},
                                    {"build", int64_t(-12)},
                                    {"ratio", 0.5},
                                    {"on", true},
                                    {"when", CVXValue::dateFromSeconds(1700000000)},
                                    {"data", CVXValue::Bytes{0, 1, 255}},
                                    {"items", CVXValue::list({1, "two", CVXValue::map({})})}});
    auto xml = propertyListXML(value);
    ASSERT_TRUE(xml);
    write("Info.plist", *xml);
    auto back = propertyListWithContentsOfFile(dir / "Info.plist");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    EXPECT_EQ(objectForInfoDictionaryKey("name"), CVXValue("Corvex"));
    // An empty value has no property list form, so nothing is written for it.
    EXPECT_EQ(propertyListXML(CVXValue()), std::nullopt);
}

TEST_F(BundleFolder, BadPropertyListsAreErrors) {
    // The 200 opened arrays are all closed again, so the depth alone is what makes this text fail.
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 200; ++i) {
        deep += "</array>";
    }
    struct Case {
        std::string data;
        std::string error;
    } cases[] = {
        {"", "empty property list"},
        {"<plist><dict><key>a</key>", "not a property list"},
        {R"(<?xml version="1.0"?><plist version="1.0">)" + deep + "</plist>",
         "property list nested too deeply"},
        {std::string(kMaxPropertyListBytes + 1, ' '), "property list too large"},
    };
    // The message is checked as well as the empty result, so a case can't pass by failing for
    // another reason; the last one is a single byte over the limit.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(propertyListFromData(c.data, &error), std::nullopt) << c.error;
        EXPECT_EQ(error, c.error);
    }
    // The fresh folder gives an empty map here, not an empty value.
    EXPECT_EQ(infoDictionary(), CVXValue(CVXValue::Map{})) << "no Info.plist";
}

}  // namespace
