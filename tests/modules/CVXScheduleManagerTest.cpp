// The passenger's schedule on the local ship: reminder clocks on a clock the
// test moves (registered once per reminder time still to come, also across a
// restart), the reminder texts at their edges, and the ship server's change
// broadcasts through the real XMPP server, a passenger's look-alike ignored.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <map>
#include <set>

#include "core/CVXEvents.h"
#include "modules/schedule/CVXScheduleManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/LocalNotifications.h"
#include "platform/uikit/Application.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/EventLog.h"

namespace {

using namespace std::chrono_literals;
namespace pf = platform::foundation;
using nlohmann::json;
using Date = CVXScheduleDate;
using testsupport::LocalShip;

// The wire form of a date: whole seconds, local time.
std::string wireDate(Date d) {
    return pf::formatDate(d, "yyyy-MM-dd HH:mm:ss");
}
Date wholeSeconds(Date d) {
    return std::chrono::floor<std::chrono::seconds>(d);
}

json entry(const std::string& id, Date start, const std::string& title = "Yoga") {
    return {{"id", id},
            {"activityId", "act-" + id},
            {"scheduleTitle", title},
            {"scheduleTo", "Sun deck"},
            {"address", "Deck 9"},
            {"beginDate", wireDate(start)},
            {"endDate", wireDate(start + 1h)}};
}

// The scheduled reminders of each entry, as minutes before its start.
std::map<std::string, std::multiset<long>> reminders(const std::map<std::string, Date>& starts) {
    std::map<std::string, std::multiset<long>> found;
    for (const auto& n : pf::LocalNotificationScheduler::shared()->scheduled()) {
        EXPECT_EQ(n.userInfo["type"].toString(), "schedule");
        const std::string id = n.userInfo["identifier"].toString();
        auto start = starts.find(id);
        if (start == starts.end()) {
            ADD_FAILURE() << "a reminder for " << id;
            continue;
        }
        double before = CVXValue::secondsFromDate(start->second) - n.fireDate;
        found[id].insert(std::lround(before / 60));
    }
    return found;
}

class ScheduleManagerTest : public shipmodules::ShipModuleTest {
protected:
    void SetUp() override {
        pf::LocalNotificationScheduler::resetShared();
        ShipModuleTest::SetUp();
    }
    void TearDown() override {
        ShipModuleTest::TearDown();
        platform::uikit::Application::sharedApplication().reset();
    }
    std::shared_ptr<CVXScheduleManager> schedules() {
        return ship->container->managerForClass<CVXScheduleManager>();
    }
    void serveList(const json& entries) {
        ship->rest.setReply("GET", "/a/service/rest/schedule/myList.json",
                            {200, json({{"scheduleList", entries}}).dump()});
    }
    CVXStatusInfo synchronize() {
        shipmodules::Once<CVXStatusInfo> done;
        schedules()->synchronizeSchedules(done.block());
        return std::get<0>(done.wait());
    }
    // The login's own synchronisation has ended: the list is in place and
    // its clocks registered (both in one step of the module queue).
    bool loginSynchronized() {
        return testsupport::waitUntil([&] { return schedules()->allSchedules().has_value(); }, 10s);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        for (const auto& item : schedules()->allSchedules().value_or(CVXScheduleManager::Items())) {
            ids.push_back(item->identifier());
        }
        return ids;
    }
    // The ship's server sends the change to the passenger; `from` names a
    // passenger to send it as one instead.
    void broadcast(const std::string& change, const std::string& id, const std::string& from = "") {
        static int n = 0;
        const std::string spool = ship_->dir() + "/xmpp/broadcast/";
        const std::string name = std::to_string(::getpid()) + "-" + std::to_string(++n);
        {
            std::ofstream out(spool + "." + name);
            out << "<message type='headline' to='" << LocalShip::kPassenger << "@ship.local'"
                << (from.empty() ? "" : " from='" + from + "'")
                << "><x xmlns='http://xmlns.corvex.im/protocol/event'>"
                   "<x xmlns='jabber:x:data' type='result'>"
                   "<field var='EVENT_NAME'><value>schedule</value></field>"
                   "<field var='type'><value>"
                << change << "</value></field><field var='scheduleId'><value>" << id
                << "</value></field></x></x></message>";
        }
        std::filesystem::rename(spool + "." + name, spool + name + ".xml");
        // Taken by the server, in the order they were written.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return !std::filesystem::exists(spool + name + ".xml"); }, 5s));
    }
};

// The schedule is the account's: a logout forgets it, so the next account
// never sees it, even when its own cannot be read.
TEST_F(ScheduleManagerTest, ALogoutForgetsTheList) {
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(loginSynchronized());
    testsupport::EventLog finalized({CVXEvent::FinalizeEnd});
    ASSERT_FALSE(logout().isError());
    ASSERT_TRUE(finalized.waitFor(CVXEvent::FinalizeEnd));
    EXPECT_FALSE(schedules()->allSchedules().has_value());
}

TEST_F(ScheduleManagerTest, RemindersComeOncePerTimeStillToComeAlsoAfterARestart) {
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(loginSynchronized());
    testsupport::ScopedVirtualClock clock;
    const Date now = pf::now();
    const std::map<std::string, Date> starts = {
        {"in60", wholeSeconds(now + 60min)}, {"in10", wholeSeconds(now + 10min)},
        {"in3", wholeSeconds(now + 3min)},   {"over", wholeSeconds(now - 5min)},
        {"once", wholeSeconds(now + 60min)},
    };
    json list = json::array();
    for (const auto& [id, start] : starts) {
        list.push_back(entry(id, start));
    }
    serveList(list);
    schedules()->configNotifySettingForScheduleId(
        "once", [](const auto& setting) { setting->setProperty("intervalTime", 0); });

    // The defaults: 15 minutes ahead, then every 8 minutes until the start;
    // a time already past is not registered.
    const std::map<std::string, std::multiset<long>> expected = {
        {"in60", {15, 7}},
        {"in10", {7}},
        {"once", {15}},
    };
    ASSERT_FALSE(synchronize().isError());
    EXPECT_EQ(reminders(starts), expected);
    EXPECT_EQ(listed(), (std::vector<std::string>{"over", "in3", "in10", "in60", "once"}));
    ASSERT_FALSE(synchronize().isError());
    EXPECT_EQ(reminders(starts), expected) << "a second login registers nothing twice";

    // A new process reads the clocks back from their file; its login
    // replaces them.
    pf::LocalNotificationScheduler::resetShared();
    EXPECT_EQ(reminders(starts), expected);
    ASSERT_FALSE(synchronize().isError());
    EXPECT_EQ(reminders(starts), expected);

    // The first reminder that falls due reaches the application's hook.
    struct Hook : platform::uikit::ApplicationDelegate {
        std::mutex mutex;
        std::vector<platform::uikit::LocalNotification> seen;
        void didReceiveLocalNotification(platform::uikit::Application&,
                                         const platform::uikit::LocalNotification& n) override {
            std::lock_guard lock(mutex);
            seen.push_back(n);
        }
    };
    auto hook = std::make_shared<Hook>();
    auto& app = platform::uikit::Application::sharedApplication();
    app.reset();
    app.setDelegate(hook);
    ASSERT_TRUE(app.launch());
    clock->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(starts.at("in10") - now) -
                   7min);
    ASSERT_TRUE(platform::dispatch::runMainQueueUntil([&] { return !hook->seen.empty(); }, 5s));
    std::lock_guard lock(hook->mutex);
    EXPECT_EQ(hook->seen[0].userInfo,
              CVXValue::map({{"type", "schedule"}, {"identifier", "in10"}}));
    EXPECT_EQ(hook->seen[0].alertBody, "Yoga还有7分钟开始,Sun deck Deck 9");
    EXPECT_EQ(hook->seen[0].alertAction, "查看");
}

TEST(ScheduleTexts, SayHowSoonAtTheirEdges) {
    pf::setTimeZone("Asia/Shanghai");
    const Date start = pf::dateFromComponents(2015, 6, 3, 8, 5);
    auto info = CVXExpandoObject::expando();
    info->setProperty("identifier", "s1");
    info->setProperty("title", "Yoga");
    info->setProperty("address", "Sun deck");
    info->setProperty("startTime", start);
    CVXScheduleItem item(info, nullptr, {});
    struct Case {
        std::chrono::seconds before;
        const char* alert;
        const char* title;
        const char* info;
    };
    const std::vector<Case> cases = {
        {90s, "Yoga马上开始,Sun deck", "即将开始,Yoga", "Yoga马上开始,~快去前排占座啦~"},
        {120s, "Yoga马上开始,Sun deck", "即将开始,Yoga", "Yoga马上开始,~快去前排占座啦~"},
        {121s, "Yoga还有2分钟开始,Sun deck", "即将开始,Yoga", "Yoga 2分钟开始~快去前排占座啦~"},
        {600s, "Yoga还有10分钟开始,Sun deck", "即将开始,Yoga", "Yoga 10分钟开始~快去前排占座啦~"},
        {601s, "Yoga还有10分钟开始,Sun deck", "10 分钟后,Yoga", "Yoga 10分钟开始~快去前排占座啦~"},
        {900s, "Yoga还有15分钟开始,Sun deck", "15 分钟后,Yoga", "Yoga 15分钟开始~快去前排占座啦~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.count());
        const Date fire = start - c.before;
        EXPECT_EQ(CVXLocalNotificationClock::alertBodyForFireTime(*info, fire), c.alert);
        EXPECT_EQ(item.notifyTitleForFireTime(fire), c.title);
        EXPECT_EQ(item.notifyInfoForFireTime(fire), c.info);
        EXPECT_EQ(item.notifyBodyForFireTime(fire), "08:05, Sun deck");
    }
    pf::setTimeZone("");
}

TEST_F(ScheduleManagerTest, TheServersChangesApplyAndAPassengersLookAlikeDoesNot) {
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(loginSynchronized());
    // The ship's own schedule, as its operator changes it.
    ASSERT_FALSE(synchronize().isError());
    auto members = [&] {
        auto ids = listed();
        return std::set<std::string>(ids.begin(), ids.end());
    };
    ASSERT_EQ(members(),
              (std::set<std::string>{"sch-0", "sch-5", "sch-1", "sch-2", "sch-3", "sch-4"}));
    httplib::Client operatorDesk("127.0.0.1", ship->rest.port());
    auto change = [&](const std::string& type, const std::string& id) {
        auto res =
            operatorDesk.Post("/ship/schedule/change",
                              json({{"changeType", type}, {"id", id}}).dump(), "application/json");
        ASSERT_TRUE(res && res->status == 200);
    };
    testsupport::EventLog events({CVXEvent::ScheduleChanged});
    auto changes = [&] {
        std::vector<std::string> seen;
        for (const auto& e : events.of(CVXEvent::ScheduleChanged)) {
            auto item = e.argument["schedule"].object<CVXScheduleItem>();
            seen.push_back(e.argument["type"].toString() + " " + (item ? item->identifier() : "?"));
        }
        return seen;
    };
    // Each step ends with a change that is always announced (a reload of
    // sch-3), so a step that must announce nothing is seen to be handled:
    // the server and the module keep the broadcasts' order.
    struct Step {
        const char* serverChange;  // what the operator changed first, if anything
        const char* broadcast;
        const char* id;
        std::string from;
        std::vector<std::string> announced;
        std::set<std::string> listed;
        bool serviceDown = false;  // the entry service fails while asked
    };
    const std::string passenger = std::string(LocalShip::kOtherPassenger) + "@ship.local/x";
    const std::vector<Step> steps = {
        {"add",
         "add",
         "new",
         "",
         {"added new"},
         {"sch-0", "sch-5", "sch-1", "sch-2", "sch-3", "sch-4", "new"}},
        {"modify",
         "modify",
         "sch-3",
         "",
         {"updated sch-3"},
         {"sch-0", "sch-5", "sch-1", "sch-2", "sch-3", "sch-4", "new"}},
        // Still on the server: a removal is not taken on the broadcast's word.
        {nullptr,
         "remove",
         "sch-4",
         "",
         {},
         {"sch-0", "sch-5", "sch-1", "sch-2", "sch-3", "sch-4", "new"}},
        {nullptr,
         "remove",
         "absent",
         "",
         {},
         {"sch-0", "sch-5", "sch-1", "sch-2", "sch-3", "sch-4", "new"}},
        // A passenger's look-alike of the server's broadcast.
        {"remove",
         "remove",
         "sch-2",
         passenger,
         {},
         {"sch-0", "sch-5", "sch-1", "sch-2", "sch-3", "sch-4", "new"}},
        {nullptr,
         "remove",
         "sch-2",
         "",
         {"removed sch-2"},
         {"sch-0", "sch-5", "sch-1", "sch-3", "sch-4", "new"}},
        // Gone from the server, but the service cannot say so: kept.
        {"remove",
         "remove",
         "sch-4",
         "",
         {},
         {"sch-0", "sch-5", "sch-1", "sch-3", "sch-4", "new"},
         true},
        {nullptr,
         "remove",
         "sch-4",
         "",
         {"removed sch-4"},
         {"sch-0", "sch-5", "sch-1", "sch-3", "new"}},
    };
    size_t heard = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.broadcast) + " " + s.id + " " + s.from);
        if (s.serverChange) {
            change(s.serverChange, s.id);
        }
        if (s.serviceDown) {
            ship->rest.setReply("GET", "/a/service/rest/schedule/getSchedule",
                                {500, "down", "text/plain", false, true});
        }
        broadcast(s.broadcast, s.id, s.from);
        if (s.serviceDown) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return ship->rest.heldCount() == 1; }, 10s));
            ship->rest.clearReplies();
            ship->rest.releaseHeld();
        }
        if (!s.from.empty()) {
            // The same from a group's address, which the codec lets through.
            auto fromGroup = CVXBroadcastMessage::broadcastForType(CVXMakeFourCC("schg"));
            fromGroup->setPeer("lounge@group.ship.local/" +
                               std::string(LocalShip::kOtherPassenger));
            fromGroup->setProperty("changeType", s.broadcast);
            fromGroup->setProperty("scheduleIdentifier", s.id);
            schedules()->messageChannelDidRecevieMessage(nullptr, fromGroup);
        }
        broadcast("modify", "sch-3");
        heard += s.announced.size() + 1;
        ASSERT_TRUE(events.waitFor(CVXEvent::ScheduleChanged, heard));
        auto seen = changes();
        std::vector<std::string> expected = s.announced;
        expected.push_back("updated sch-3");
        ASSERT_EQ(seen.size(), heard);
        // The bus may hand on the two events in either order.
        EXPECT_EQ(std::multiset<std::string>(seen.end() - long(expected.size()), seen.end()),
                  std::multiset<std::string>(expected.begin(), expected.end()));
        EXPECT_EQ(members(), s.listed);
    }
    auto moved = schedules()->scheduleForIdentifier("sch-3");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->scheduleInfo()->property("title").toString(), "Moved activity");
    auto added = schedules()->scheduleForIdentifier("new");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->scheduleInfo()->property("title").toString(), "New activity");
    // The removed entry's reminders went with it; the added one has its own.
    std::set<std::string> clocks;
    for (const auto& n : pf::LocalNotificationScheduler::shared()->scheduled()) {
        clocks.insert(n.userInfo["identifier"].toString());
    }
    EXPECT_FALSE(clocks.count("sch-2"));
    EXPECT_TRUE(clocks.count("new"));
}

}  // namespace

TEST_F(ScheduleManagerTest, PagesRunFromADateOrAnEntryInEitherDirection) {
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(loginSynchronized());
    const Date now = wholeSeconds(pf::now());
    serveList(json::array(
        {entry("c", now + 3h), entry("a", now + 1h), entry("d", now + 4h), entry("b", now + 2h)}));
    ASSERT_FALSE(synchronize().isError());
    ASSERT_EQ(listed(), (std::vector<std::string>{"a", "b", "c", "d"}));
    auto ids = [](const CVXScheduleManager::Items& items) {
        std::vector<std::string> out;
        for (const auto& item : items) {
            out.push_back(item->identifier());
        }
        return out;
    };
    using Ids = std::vector<std::string>;
    auto m = schedules();
    EXPECT_EQ(ids(m->schedulesAfterDate(now + 90min, 2)), (Ids{"b", "c"}));
    EXPECT_EQ(ids(m->schedulesAfterDate(now + 2h, 5)), (Ids{"b", "c", "d"}));
    EXPECT_EQ(ids(m->schedulesBeforeDate(now + 150min, 5)), (Ids{"b", "a"}));
    EXPECT_EQ(ids(m->schedulesBeforeDate(now, 5)), Ids{});
    EXPECT_EQ(ids(m->schedulesAfterScheduleId("b", 5)), (Ids{"c", "d"}));
    EXPECT_EQ(ids(m->schedulesAfterScheduleId("d", 5)), Ids{});
    EXPECT_EQ(ids(m->schedulesBeforeScheduleId("c", 1)), (Ids{"b"}));
    EXPECT_EQ(ids(m->schedulesBeforeScheduleId("a", 5)), Ids{});
    EXPECT_EQ(ids(m->schedulesAfterScheduleId("unknown", 5)), Ids{});
}
