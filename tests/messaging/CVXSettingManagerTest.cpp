// The notification settings over a real account store, and the decision made
// from them on a fixed clock in a fixed time zone.
#include <gtest/gtest.h>

#include "core/CVXEvents.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "messaging/settings/CVXSettingManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/TestSupport.h"

using namespace messagingtest;
namespace pf = platform::foundation;

namespace {

const CVXInteractionTarget kBobTarget(kCVXTargetTypeUser, "bob@ship.local");
const CVXInteractionTarget kCarl(kCVXTargetTypeUser, "carl@ship.local");
const CVXInteractionTarget kNews(kCVXTargetTypePublic, "cruiseinfo@ship.local");
const CVXInteractionTarget kDeck(kCVXTargetTypeGroup, "deck5@groups.ship.local");

class SettingsTest : public ::testing::Test {
protected:
    // The store is opened for the first account before the managers are added, and the bus is
    // handed over before setup. EXPECT is used because a constructor returns no value, which the
    // ASSERT macros rely on being able to leave early.
    SettingsTest() {
        infrastructure->store = store;
        EXPECT_FALSE(store->setStoragerIdentifier("10000001").isError());
        provider->add<CVXConfigurationManager>("CVXConfigurationManager", infrastructure);
        provider->add<FakeAuthorization>("CVXAuthorizationManager", infrastructure);
        settings = provider->add<CVXSettingManager>("CVXSettingManager", infrastructure);
        settings->setEventBus(bus);
        settings->setupWithContainer(*Account::container());
    }
    ~SettingsTest() override { settings->teardownWithContainer(*Account::container()); }

    // Checks the type before the value: a missing property could otherwise pass for a flag that is
    // off.
    bool flag(const std::shared_ptr<CVXExpandoObject>& record, const char* name) {
        const CVXValue& v = record->property(name);
        EXPECT_TRUE(v.isBool()) << name;
        return v.toBool();
    }
    // Asks the configuration manager directly, so a test sees what was written for the account and
    // not what the setting manager answers from its defaults.
    CVXValue stored(const std::string& key) {
        return provider->managerForClass<CVXConfigurationManager>()->configValueForKey(key);
    }

    testsupport::ScopedTempHome home;
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure =
        std::make_shared<testsupport::FakeInfrastructure>();
    std::shared_ptr<CVXCoreDataStorager> store = std::make_shared<CVXCoreDataStorager>();
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    std::shared_ptr<CVXSettingManager> settings;
};

TEST_F(SettingsTest, ANewAccountSeesTheDefaultsAndATargetsChangeIsStoredAlone) {
    auto global = settings->globalNotifySettingInfo();
    for (const char* on : {"enableMessageNotify", "enableNotifyWithSound",
                           "enableNotifyWithVibrate", "enableFixMessageAtTop"}) {
        EXPECT_TRUE(flag(global, on)) << on;
    }
    EXPECT_FALSE(flag(global, "enableDistractionFree"));
    // The default for keeping a conversation at the top depends on the kind of target: on for a
    // public account, off for a user or a group, although the global record has the flag on.
    EXPECT_TRUE(settings->notifySettingForTarget(kNews)->shouldFixMessageAtTop());
    EXPECT_FALSE(settings->notifySettingForTarget(kBobTarget)->shouldFixMessageAtTop());
    EXPECT_FALSE(settings->notifySettingForTarget(kDeck)->shouldFixMessageAtTop());
    // This object is kept and asked again after each change below. It follows the current records
    // and is not a snapshot from the time it was handed out.
    auto bob = settings->notifySettingForTarget(kBobTarget);
    EXPECT_TRUE(bob->shouldNotifyMessage());
    EXPECT_TRUE(bob->shouldNotifyWithSound());
    EXPECT_TRUE(bob->shouldNotifyWithVibrate());
    // Defaults are not stored until changed.
    EXPECT_TRUE(stored("setting.notify.global").isNull());

    // A record handed out is a copy: changing it changes nothing held.
    settings->notifySettingInfoForTarget(kBobTarget)->setProperty("enableMessageNotify", false);
    EXPECT_TRUE(bob->shouldNotifyMessage());

    // The way to make a change last: the block edits the record, which is then held and stored for
    // this target alone.
    settings->configNotifySettingForTarget(
        kBobTarget, [](const auto& record) { record->setProperty("enableMessageNotify", false); });
    EXPECT_FALSE(bob->shouldNotifyMessage());
    // Bob's own sound flag was not touched. Muting his messages silences the sound as well.
    EXPECT_FALSE(bob->shouldNotifyWithSound());
    EXPECT_TRUE(settings->notifySettingForTarget(kCarl)->shouldNotifyMessage());
    CVXValue bobStored = stored("setting.notify." + kBobTarget.description());
    ASSERT_TRUE(bobStored.isMap());
    // Property names are stored in upper case, so code reading the stored map directly must use
    // that spelling.
    EXPECT_EQ(bobStored["ENABLEMESSAGENOTIFY"], CVXValue(false));
    EXPECT_TRUE(stored("setting.notify." + kCarl.description()).isNull());
    EXPECT_TRUE(stored("setting.notify.global").isNull());

    // Sound off globally silences every target whatever its own says.
    settings->configGlobalNotifySettingUsingBlock(
        [](const auto& record) { record->setProperty("enableNotifyWithSound", false); });
    // Carl has no record of his own, and the global sound flag still applies to him. Vibration is
    // a separate flag and stays on.
    EXPECT_FALSE(settings->notifySettingForTarget(kCarl)->shouldNotifyWithSound());
    EXPECT_TRUE(settings->notifySettingForTarget(kCarl)->shouldNotifyWithVibrate());
    EXPECT_EQ(stored("setting.notify.global")["ENABLENOTIFYWITHSOUND"], CVXValue(false));
}

// Switches between two accounts in one store. Each time the store's identifier changes before the
// logout event is published, so that settings read again after the event come from the new
// account.
TEST_F(SettingsTest, SettingsBelongToTheAccountAndAreForgottenAtLogout) {
    settings->configNotifySettingForTarget(kBobTarget, [](const auto& record) {
        record->setProperty("enableNotifyWithVibrate", false);
    });
    auto date = pf::dateFromComponents(2026, 1, 2, 22, 30);
    settings->configGlobalNotifySettingUsingBlock([&](const auto& record) {
        record->setProperty("enableDistractionFree", true);
        record->setProperty("distractionFreeTimeBegin", date);
    });

    // Another account logs in after a logout: its own (default) settings.
    EXPECT_FALSE(store->setStoragerIdentifier("10000002").isError());
    bus->publishEvent(CVXEvent::UserUnauthorized, CVXValue::map({{"identifier", "10000001"}}));
    // The event is handled in its own time, so the test waits for a visible change: vibration was
    // switched off for the first account and returns to its default of on.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return settings->notifySettingForTarget(kBobTarget)->shouldNotifyWithVibrate(); },
        5s));
    EXPECT_FALSE(settings->globalNotifySettingInfo()->property("enableDistractionFree").toBool());

    // Back to the first account: what it stored, dates included.
    EXPECT_FALSE(store->setStoragerIdentifier("10000001").isError());
    bus->publishEvent(CVXEvent::UserUnauthorized, CVXValue::map({{"identifier", "10000002"}}));
    // The same flag serves as the signal in the other direction: off again means that the first
    // account's stored settings are back in use.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !settings->notifySettingForTarget(kBobTarget)->shouldNotifyWithVibrate(); },
        5s));
    auto global = settings->globalNotifySettingInfo();
    EXPECT_TRUE(global->property("enableDistractionFree").toBool());
    EXPECT_EQ(global->property("distractionFreeTimeBegin").toDate(), date);
}

// The quiet window on a fixed clock, in the device's time zone.
TEST_F(SettingsTest, DoNotDisturbWindowOnAFixedClockAndTimeZone) {
    // The zone is set before any date is built, since both building a date from hours and reading
    // the hours back depend on it.
    pf::setTimeZone("Asia/Shanghai");
    // The clock and the zone are process-wide. A destructor restores them even when a failed
    // ASSERT leaves the test early.
    struct Restore {
        ~Restore() {
            platform::dispatch::setClock(std::make_shared<platform::dispatch::RealClock>());
            pf::setTimeZone("");
        }
    } restore;
    // Days apart from today: only hour and minute count.
    auto at = [](int day, int hour, int minute) {
        // Windows begin on 1 March and end on 20 March, while the clock stands at 14 March. Were
        // whole dates compared, each case with both ends set would lie inside its window and the
        // announced ones would fail.
        return pf::dateFromComponents(2026, 3, day, hour, minute);
    };
    auto setNow = [&](int hour, int minute) {
        platform::dispatch::setClock(std::make_shared<platform::dispatch::VirtualClock>(
            platform::dispatch::SystemTime(at(14, hour, minute))));
        // Reads the minute back to show that the calendar really follows the clock just installed.
        ASSERT_EQ(pf::components(pf::now()).minute, minute);
    };

    // The target is muted: announced only while do-not-disturb is on and
    // the time is outside its window.
    settings->configNotifySettingForTarget(
        kBobTarget, [](const auto& record) { record->setProperty("enableMessageNotify", false); });
    struct Case {
        const char* window;  // "" do-not-disturb off; "begin" only the begin date
        int bh, bm, eh, em;
        int hour, minute;
        bool announced;
    };
    // Both ends belong to the window: 12:00 and 14:00 are quiet, 11:59 and 14:01 are not. A begin
    // later than the end runs over midnight, so 22:00 to 7:00 covers 23:30 and 3:00 but not 21:59
    // or 7:01. Equal ends make a window of one minute. A begin without an end makes no window, so
    // 13:00 is announced although it is after 12:00.
    const std::vector<Case> cases = {
        {"", 0, 0, 0, 0, 13, 0, false},
        {"begin", 12, 0, 0, 0, 13, 0, true},
        {"day", 12, 0, 14, 0, 11, 59, true},
        {"day", 12, 0, 14, 0, 14, 1, true},
        {"day", 12, 0, 14, 0, 12, 0, false},
        {"day", 12, 0, 14, 0, 13, 0, false},
        {"day", 12, 0, 14, 0, 14, 0, false},
        {"night", 22, 0, 7, 0, 21, 59, true},
        {"night", 22, 0, 7, 0, 7, 1, true},
        {"night", 22, 0, 7, 0, 22, 0, false},
        {"night", 22, 0, 7, 0, 23, 30, false},
        {"night", 22, 0, 7, 0, 3, 0, false},
        {"night", 22, 0, 7, 0, 7, 0, false},
        {"one minute", 9, 30, 9, 30, 9, 30, false},
        {"one minute", 9, 30, 9, 30, 9, 29, true},
        {"one minute", 9, 30, 9, 30, 9, 31, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " at " + std::to_string(c.hour) + ":" +
                     std::to_string(c.minute));
        // The global record carries over from case to case, so all three properties are written
        // each time; a null value clears a date left by the case before.
        settings->configGlobalNotifySettingUsingBlock([&](const auto& record) {
            std::string window = c.window;
            record->setProperty("enableDistractionFree", !window.empty());
            record->setProperty("distractionFreeTimeBegin",
                                window.empty() ? CVXValue() : CVXValue(at(1, c.bh, c.bm)));
            record->setProperty("distractionFreeTimeEnd", window.empty() || window == "begin"
                                                              ? CVXValue()
                                                              : CVXValue(at(20, c.eh, c.em)));
        });
        setNow(c.hour, c.minute);
        auto bob = settings->notifySettingForTarget(kBobTarget);
        // Bob's sound and vibration flags and the global ones are still on, so all three answers
        // must follow the window together: at 13:00 in the day window all are false, at 14:01 all
        // are true.
        EXPECT_EQ(bob->shouldNotifyMessage(), c.announced);
        EXPECT_EQ(bob->shouldNotifyWithSound(), c.announced);
        EXPECT_EQ(bob->shouldNotifyWithVibrate(), c.announced);
    }
}

}  // namespace
