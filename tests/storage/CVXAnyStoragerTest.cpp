/*
 * Exercises the generic key-value records of the core store: values of mixed kinds are written
 * under a key and a four-character code, kept as text in one table, and turned back into values
 * when read. The cases go through the store's own calls and, where the stored form matters, look
 * at the committed rows with SQL. They show how codes that share the table stay apart in lists and
 * clears although keys are unique across them, how the configuration manager uses the store, and
 * what holds when threads race to use new codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/CVXDataStorager.h"
#include "core/CVXModuleProtocols.h"
#include "storage/CVXConfigurationManager.h"
#include "tests/storage/StoreTestSupport.h"
#include "tests/support/FakeInfrastructure.h"

using storetest::readList;
using storetest::readRecord;
using storetest::StoreFixture;

namespace {

class CVXAnyStoragerTest : public StoreFixture {
protected:
    // Finds the raw column text for a key among the committed rows of the default account. A
    // missing key gives a marker that none of the expected texts equals, so a lost row shows up as
    // a mismatch.
    std::string storedText(const std::string& key) {
        auto rows = committed("default", "SELECT key, value FROM AnyKeyValueEntity");
        for (auto& r : rows) {
            if (r["key"] == CVXValue(key)) {
                return r["value"].toString();
            }
        }
        return "<none>";
    }
};

class StoreOnlyInfrastructure : public testsupport::FakeInfrastructure {
public:
    // The store pointer is an inherited member, so it is assigned in the body; a constructor's
    // initializer list can name only the class's own members and its bases.
    explicit StoreOnlyInfrastructure(std::shared_ptr<CVXDataStorager> s) { store = std::move(s); }
};

// Answers null for any class asked for, so the configuration manager under test has the store and
// no other module to work with.
class NoModules : public CVXManagerProvider {
public:
    std::shared_ptr<CVXModule> managerForClass(std::string_view) const override { return nullptr; }
};

}  // namespace

TEST_F(CVXAnyStoragerTest, ValuesAreKeptAsTaggedTexts) {
    CVXCoreDataStorager store;
    auto date = CVXValue::dateFromSeconds(1765700000.123456);
    struct Case {
        std::string key;
        CVXValue value;
        std::string text;
        CVXValue back;
    };
    // Each case gives the value, its exact column text and the value expected back, which may
    // differ. The tag goes in front of the whole text, so the string "#number#7" becomes
    // "#string##number#7" and returns as a string, not as 7. Numbers return as integers: 2.5 is
    // stored in full but reads as 2, and true is stored as 1 and reads as 1. Maps and lists are
    // kept as plain JSON without a tag.
    const std::vector<Case> cases = {
        {"string", "abc", "#string#abc", "abc"},
        {"looks-tagged", "#number#7", "#string##number#7", "#number#7"},
        {"int", int64_t{5}, "#number#5", int64_t{5}},
        {"negative", int64_t{-12}, "#number#-12", int64_t{-12}},
        {"fraction", 2.5, "#number#2.5", int64_t{2}},
        {"bool", true, "#number#1", int64_t{1}},
        {"date", date, CVXExpandoObject::dateText(date), date},
        {"map", CVXValue::map({{"enableMessageNotify", true}, {"n", 3}}),
         R"({"enableMessageNotify":true,"n":3})",
         CVXValue::map({{"enableMessageNotify", true}, {"n", 3}})},
        {"list", CVXValue::list({"a", 1}), R"(["a",1])", CVXValue::list({"a", 1})},
    };
    for (const auto& c : cases) {
        EXPECT_STORED(store.storeObject(c.value, c.key, kCVXRecordTypeAny));
    }
    // Reading starts after the last write, so a case that overwrote another's row would be
    // noticed. The type is compared as well as the value, which pins down that a bool comes back
    // as an integer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto back = readRecord(store, c.key, kCVXRecordTypeAny);
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(back.type(), c.back.type());
        EXPECT_EQ(storedText(c.key), c.text);
    }
    EXPECT_EQ(readRecord(store, "date", kCVXRecordTypeAny).toDate(), date);

    // Other kinds of value are not stored and set no error.
    EXPECT_STORED(store.storeObject(CVXExpandoObject::expando(), "object", kCVXRecordTypeAny));
    EXPECT_STORED(store.storeObject(CVXValue::Bytes{1, 2}, "bytes", kCVXRecordTypeAny));
    EXPECT_TRUE(readRecord(store, "object", kCVXRecordTypeAny).isNull());
    // The count still equals the number of cases, so neither the expando nor the bytes left a row
    // behind.
    EXPECT_EQ(readList(store, kCVXRecordTypeAny).size(), cases.size());

    // A text that is neither tagged nor JSON reads as nothing.
    EXPECT_TRUE(CVXAnyStorager::objectFromString("plain words").isNull());
}

TEST_F(CVXAnyStoragerTest, EachCodeListsAndClearsOnlyItsOwnRows) {
    CVXCoreDataStorager store;
    const CVXFourCC blacklist = kCVXRecordTypeBlacklist;
    EXPECT_STORED(store.storeObject("setting", "setting.notify.global", kCVXRecordTypeAny));
    EXPECT_STORED(store.storeObject("u1", "u1", blacklist));
    EXPECT_STORED(store.storeObject("u2", "u2", blacklist));
    EXPECT_STORED(store.storeObject("u1", "u1", blacklist));  // updated: now the newest
    // Lists run from the oldest write to the newest. Storing u1 again moved it behind u2 without
    // adding a row, and the page below, with offset 1 and limit 1, therefore holds u1.
    EXPECT_EQ(readList(store, blacklist), (CVXValue::List{"u2", "u1"}));
    EXPECT_EQ(readList(store, blacklist, 1, 1), (CVXValue::List{"u1"}));
    EXPECT_EQ(readList(store, kCVXRecordTypeAny), (CVXValue::List{"setting"}));

    // Keys are unique over all codes: the row keeps its first code.
    EXPECT_STORED(store.storeObject("newer", "setting.notify.global", blacklist));
    // The write under the blacklist code changed the value of the existing row but not its code,
    // so the new value is found under Any and the blacklist still has its two rows.
    EXPECT_EQ(readRecord(store, "setting.notify.global", kCVXRecordTypeAny), CVXValue("newer"));
    EXPECT_EQ(readList(store, kCVXRecordTypeAny), (CVXValue::List{"newer"}));
    EXPECT_EQ(readList(store, blacklist).size(), 2u);

    // Clearing one code leaves the others' rows alone.
    EXPECT_STORED(store.removeObjectsForType(blacklist, "value", "#string#u1"));
    // The filter is compared with the column as stored, which is why it had to be given as
    // "#string#u1" with its tag.
    EXPECT_EQ(readList(store, blacklist), (CVXValue::List{"u2"}));
    EXPECT_STORED(store.removeAllObjectsForType(blacklist));
    EXPECT_TRUE(readList(store, blacklist).empty());
    EXPECT_EQ(readList(store, kCVXRecordTypeAny), (CVXValue::List{"newer"}));
}

TEST_F(CVXAnyStoragerTest, ConfigurationManagerKeepsSettingsUnderAny) {
    auto store = std::make_shared<CVXCoreDataStorager>();
    auto provider = std::make_shared<NoModules>();
    CVXConfigurationManager config(CVXModuleArgs::make(
        std::make_shared<StoreOnlyInfrastructure>(store), provider, "CVXConfigurationManager"));

    EXPECT_TRUE(config.configValueForKey("message.unsend.1.alice").isNull());
    EXPECT_STORED(config.setConfigValue("half a sentence", "message.unsend.1.alice"));
    EXPECT_STORED(config.setConfigValue(CVXValue(), "message.unsend.1.alice"));  // keeps the draft
    EXPECT_EQ(config.configValueForKey("message.unsend.1.alice"), CVXValue("half a sentence"));
    auto setting = CVXValue::map({{"enableNotifyWithSound", false}});
    EXPECT_STORED(config.setConfigValue(setting, "setting.notify.global"));
    EXPECT_EQ(config.configValueForKey("setting.notify.global"), setting);
    // Two keys were written, so there are two rows: the null value neither removed the draft nor
    // added a row.
    EXPECT_EQ(readList(*store, kCVXRecordTypeAny).size(), 2u);

    auto registered = CVXRegisteredModules();
    EXPECT_TRUE(std::any_of(registered.begin(), registered.end(), [](const auto& m) {
        return m.className == "CVXConfigurationManager";
    }));
}

TEST_F(CVXAnyStoragerTest, ManyCodesFirstUsedFromSeveralThreadsEachKeepTheirOwnRows) {
    // More codes than the store looks up without its lock, each first used
    // by threads racing for it: every write lands under its own code.
    CVXCoreDataStorager store;
    constexpr int kCodes = 24;
    constexpr int kThreads = 4;
    // Makes a distinct code for each c from 0 to 23: c = 0 gives "tazz" and c = 23 gives "txzz".
    // The array has five places because the terminator counts.
    auto code = [](int c) {
        const char name[5] = {'t', static_cast<char>('a' + c), 'z', 'z', 0};
        return CVXMakeFourCC(name);
    };
    std::vector<std::thread> writers;
    // The threads count failures here and the test thread checks the sum after joining them.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int c = 0; c < kCodes; ++c) {
                // Keys are unique over all codes, so the key carries both numbers: code 5 from
                // thread 2 writes "5.2". With a key shared between codes, rows would stay under
                // the first code and the lists below would come up short.
                const std::string key = std::to_string(c) + "." + std::to_string(t);
                failures += store.storeObject(CVXValue(key), key, code(c)).isError() ? 1 : 0;
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    EXPECT_EQ(failures.load(), 0);
    for (int c = 0; c < kCodes; ++c) {
        SCOPED_TRACE(c);
        auto rows = readList(store, code(c));
        // Which thread wrote first is a matter of timing, so the rows are sorted before comparing.
        // Text order equals thread order as long as thread numbers have a single digit.
        std::sort(rows.begin(), rows.end(),
                  [](const CVXValue& a, const CVXValue& b) { return a.toString() < b.toString(); });
        CVXValue::List expected;
        for (int t = 0; t < kThreads; ++t) {
            expected.emplace_back(std::to_string(c) + "." + std::to_string(t));
        }
        EXPECT_EQ(rows, expected);
    }
}
