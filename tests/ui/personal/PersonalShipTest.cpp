// The Me tab on the local ship, as a finger reaches it: the header and the
// schedule summary; the schedule list with its cancel dialog, its reload on
// the ship's broadcast, and the reminder setting whose notice fires on the
// virtual clock (an alert in the foreground, the list from the background);
// about with its version, help's buttons, and the feedback the ship receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <httplib.h>

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/schedule/CVXScheduleItem.h"
#include "modules/schedule/CVXScheduleManager.h"
#include "nlohmann/json.hpp"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/LocalNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/NetworkInfo.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ShipScreenTest.h"
#include "tests/ui/ViewLookup.h"
#include "ui/personal/CVXAboutFeedbackViewController.h"
#include "ui/personal/CVXIndividualAboutViewController.h"
#include "ui/personal/CVXIndividualTableViewController.h"
#include "ui/personal/CVXMyTripTableViewController.h"
#include "ui/personal/CVXTripNotifySettingViewController.h"
#include "ui/personal/web/CVXShipPageViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace {

namespace pf = platform::foundation;
using nlohmann::json;
using platform::uikit::IndexPath;
using screentests::ShipScreenTest;
using testsupport::LocalShip;

// The first view under `view` (itself included) that is a T and passes `keep`.
template <class T>
T* find(
    UIView& view, const std::function<bool(T&)>& keep = [](T&) { return true; }) {
    if (auto* t = dynamic_cast<T*>(&view); t && keep(*t)) {
        return t;
    }
    for (const auto& sub : view.subviews()) {
        if (auto* found = find<T>(*sub, keep)) {
            return found;
        }
    }
    return nullptr;
}

void snapshot(UIWindow& window, const std::string& name) {
    (void)platform::host::HeadlessHost::snapshot(window, name);
}

class PersonalShipTest : public ShipScreenTest {
protected:
    void SetUp() override {
        pf::LocalNotificationScheduler::resetShared();
        ShipScreenTest::SetUp();
    }
    void TearDown() override {
        ShipScreenTest::TearDown();
        platform::uikit::Application::sharedApplication().reset();
    }
    std::shared_ptr<CVXScheduleManager> schedules() {
        return CorvexManager::sharedInstance()->scheduleManager();
    }
    // Logged in, with the schedule the login read.
    void logInWithSchedule() {
        logInDirectly();
        ASSERT_TRUE(harness.pumpUntil([&] { return schedules()->allSchedules().has_value(); }, 20));
    }
    // The Me tab in its navigation controller, as tab 3 holds it.
    std::shared_ptr<CVXIndividualTableViewController> openMeTab() {
        auto nav = std::dynamic_pointer_cast<UINavigationController>(
            platform::uikit::Storyboard::storyboardWithName("Individual")
                ->instantiateInitialViewController());
        EXPECT_TRUE(nav);
        if (!nav) {
            return nullptr;
        }
        window->setRootViewController(nav);
        harness.advance(0.5);
        return std::dynamic_pointer_cast<CVXIndividualTableViewController>(
            nav->viewControllers().front());
    }
    std::shared_ptr<CVXMyTripTableViewController> openList(CVXIndividualTableViewController& me) {
        EXPECT_TRUE(harness.selectRow(me.tableView(), {0, 2}));
        harness.pumpUntil([&] { return me.navigationController()->viewControllers().size() == 2; },
                          3);
        harness.advance(0.5);
        return std::dynamic_pointer_cast<CVXMyTripTableViewController>(
            me.navigationController()->viewControllers().back());
    }
    // The visible cell showing the entry.
    CVXMyTripTableViewCell* cellOf(CVXMyTripTableViewController& list, const std::string& id) {
        for (const auto& path : list.tableView().indexPathsForVisibleRows()) {
            auto* cell = dynamic_cast<CVXMyTripTableViewCell*>(
                list.tableView().cellForRowAtIndexPath(path).get());
            if (cell && cell->schedualItem() && cell->schedualItem()->identifier() == id) {
                return cell;
            }
        }
        return nullptr;
    }
    void serveSchedule(const json& entries) {
        ship->rest.setReply(
            "GET", "/a/service/rest/schedule/myList.json",
            {200, json({{"Result", {{"errorCode", 0}}}, {"scheduleList", entries}}).dump()});
        std::atomic<bool> done{false};
        schedules()->synchronizeSchedules([&](const CVXStatusInfo&) { done = true; });
        ASSERT_TRUE(harness.pumpUntil([&] { return done.load(); }, 10));
    }
    static json entry(const std::string& id, const std::string& title, CVXValue::Date start) {
        const std::string begin = pf::formatDate(start, "yyyy-MM-dd HH:mm:ss");
        return {{"id", id},
                {"activityId", "act-" + id},
                {"scheduleTitle", title},
                {"beginDate", begin},
                {"endDate", pf::formatDate(start + std::chrono::hours(1), "yyyy-MM-dd HH:mm:ss")}};
    }
};

TEST_F(PersonalShipTest, TheMeTabShowsMyHeaderAndTheNextTwoEntries) {
    logInWithSchedule();
    auto me = openMeTab();
    ASSERT_TRUE(me);
    // The ship's breakfast is over and tai chi started: the summary starts
    // with the safety drill and holds the four still to come.
    ASSERT_TRUE(me->isJourney());
    ASSERT_EQ(me->schedules().size(), 4u);
    EXPECT_EQ(me->schedules()[0]->identifier(), "sch-1");
    EXPECT_EQ(me->identifierForRow(2), "CVXIndividualTableViewCellTwo");
    EXPECT_EQ(me->heightForRow(2), 128);
    EXPECT_EQ(me->identifierForRow(0), "CVXIndividualTableViewCellZero");
    EXPECT_EQ(me->heightForRow(0), 210);
    for (size_t row : {1u, 3u, 4u}) {
        EXPECT_EQ(me->identifierForRow(row), "CVXIndividualTableViewCellOne");
        EXPECT_EQ(me->heightForRow(row), 54);
    }
    auto* two = dynamic_cast<CVXIndividualTableViewCellTwo*>(
        me->tableView().cellForRowAtIndexPath({0, 2}).get());
    ASSERT_TRUE(two);
    EXPECT_EQ(two->content0Label->text(), "Safety drill");
    EXPECT_EQ(two->content1Label->text(), "Yoga");
    EXPECT_EQ(two->badgeLabel->text(), "4");
    auto* one = dynamic_cast<CVXIndividualTableViewCellOne*>(
        me->tableView().cellForRowAtIndexPath({0, 4}).get());
    ASSERT_TRUE(one);
    EXPECT_EQ(one->titleLabel->text(), "关于");
    EXPECT_EQ(one->badgeLabel->text(), "0") << "menu rows never show a count";
    snapshot(*window, "me-tab");

    // One entry to come, then none: the rows follow when the tab shows again.
    const auto now = pf::now();
    serveSchedule(json::array({entry("a", "Started a minute ago", now - std::chrono::minutes(1)),
                               entry("b", "Bingo", now + std::chrono::hours(2))}));
    me->viewDidAppear(false);
    ASSERT_EQ(me->schedules().size(), 1u);
    two = dynamic_cast<CVXIndividualTableViewCellTwo*>(
        me->tableView().cellForRowAtIndexPath({0, 2}).get());
    ASSERT_TRUE(two);
    EXPECT_EQ(two->content0Label->text(), "Bingo");
    EXPECT_EQ(two->content1Label->text(), "");
    EXPECT_EQ(two->time1Label->text(), "");
    serveSchedule(json::array());
    me->viewDidAppear(false);
    EXPECT_FALSE(me->isJourney());
    EXPECT_EQ(me->identifierForRow(2), "CVXIndividualTableViewCellTwo0");
    EXPECT_EQ(me->heightForRow(2), 96);
    EXPECT_TRUE(me->tableView().cellForRowAtIndexPath({0, 2}));
    snapshot(*window, "me-tab-empty");
    // The empty list: its empty-state view, no time line, no sections.
    auto empty = openList(*me);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->numberOfSectionsInTableView(empty->tableView()), 0);
    EXPECT_FALSE(empty->topView->isHidden());
    EXPECT_EQ(empty->topView->frame().size.height, CVXMyTripTableViewController::kEmptyHeight);
    EXPECT_TRUE(empty->lineView()->isHidden());
    snapshot(*window, "schedule-list-empty");
    empty->backButtonAction();
    harness.advance(0.5);

    // The header follows my info and my own descriptor, not another's.
    auto account = CorvexManager::sharedInstance()->accountManager();
    auto info = account->accountInfo();
    ASSERT_TRUE(info);
    const uint64_t before = me->headerReloads();
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::DescriptorUpdated,
                                                CVXValue::map({{"identifier", "someone@else"}}));
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::DescriptorUpdated, CVXValue::map({{"identifier", info->property("peer")}}));
    ASSERT_TRUE(harness.pumpUntil([&] { return me->headerReloads() == before + 1; }, 3));
    harness.advance(0.3);
    EXPECT_EQ(me->headerReloads(), before + 1) << "another's descriptor is ignored";
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::AccountInfoUpdated, {});
    ASSERT_TRUE(harness.pumpUntil([&] { return me->headerReloads() == before + 2; }, 3));

    // A nickname that is there but empty shows empty, not the descriptor's name.
    CVXIndividualTableViewCellZero header(platform::uikit::TableViewCellStyle::Default, "h");
    auto blank = info->copy();
    blank->setProperty("nickname", "");
    blank->setProperty("sex", 7);
    header.configureForObject(blank, account->accountTarget());
    EXPECT_EQ(header.displayNameLabel->text(), "");
    EXPECT_EQ(header.sexImageView->image(), nullptr);
    blank->setProperty("sex", 2);
    blank->setProperty("nickname", "Mia");
    header.configureForObject(blank, account->accountTarget());
    EXPECT_EQ(header.displayNameLabel->text(), "Mia");
    ASSERT_TRUE(header.sexImageView->image());
    EXPECT_EQ(header.sexImageView->image()->size(), UIImage::named("female")->size());
}

TEST_F(PersonalShipTest, CancellingAsksFirstAndTheListFollowsTheModule) {
    logInWithSchedule();
    auto me = openMeTab();
    ASSERT_TRUE(me);
    auto list = openList(*me);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->trips().size(), 6u);
    EXPECT_FALSE(list->isEmpty());
    EXPECT_FALSE(list->lineView()->isHidden());
    snapshot(*window, "schedule-list");
    std::atomic<int> posted{0};
    auto token = pf::NotificationCenter::defaultCenter().addObserver(
        kCVXMyScheduleChangedNotification, [&](const pf::Notification&) { ++posted; });

    harness.scrollTo(list->tableView(), list->tableView().contentOffset());
    auto* cell = cellOf(*list, "sch-3");
    ASSERT_TRUE(cell);
    const auto offset = list->tableView().contentOffset();
    harness.tap(cell->orderButton());
    EXPECT_EQ(alertMessage(), "说好的约会呢~");
    ASSERT_TRUE(harness.pressAlertButton("点错了"));
    harness.advance(0.5);
    EXPECT_FALSE(ship->rest.lastRequestTo("attendActivity")) << "nothing is sent";
    EXPECT_EQ(posted, 0);

    const uint64_t reloads = list->reloadCount();
    cell = cellOf(*list, "sch-3");
    ASSERT_TRUE(cell);
    harness.tap(cell->orderButton());
    ASSERT_TRUE(harness.pressAlertButton("不约了"));
    ASSERT_TRUE(harness.pumpUntil([&] { return list->reloadCount() > reloads; }, 10));
    EXPECT_TRUE(ship->rest.lastRequestTo("attendActivity"));
    EXPECT_TRUE(harness.pumpUntil([&] { return posted == 1; }, 3));
    EXPECT_EQ(list->trips().size(), 5u);
    for (const auto& t : list->trips()) {
        EXPECT_NE(t->identifier(), "sch-3");
    }
    // A reload does not scroll to the next entry again: the list stays, at
    // most held within its shorter content.
    EXPECT_LE(list->tableView().contentOffset().y, offset.y);

    // A failure shows the service's text, keeps the entry, and still posts.
    ship->rest.setReply("GET", "/a/service/rest/activity/attendActivity.json",
                        {200, R"({"Result":{"errorCode":3,"errorMessage":"closed for booking"}})"});
    cell = cellOf(*list, "sch-2");
    ASSERT_TRUE(cell);
    harness.tap(cell->orderButton());
    ASSERT_TRUE(harness.pressAlertButton("不约了"));
    ASSERT_TRUE(harness.pumpUntil([&] { return alertMessage() == "closed for booking"; }, 10));
    EXPECT_TRUE(harness.pumpUntil([&] { return posted == 2; }, 3));
    EXPECT_EQ(list->trips().size(), 5u);
    pf::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(PersonalShipTest, TheShipsBroadcastReloadsTheOpenListInPlace) {
    logInWithSchedule();
    auto me = openMeTab();
    ASSERT_TRUE(me);
    auto list = openList(*me);
    ASSERT_TRUE(list);
    const auto offset = list->tableView().contentOffset();
    const uint64_t reloads = list->reloadCount();
    // The operator adds an entry on the ship (the screens' peer) and the
    // ship's server tells the passenger.
    httplib::Client desk("127.0.0.1", ship->rest.port());
    auto res = desk.Post("/ship/schedule/change", R"({"changeType":"add","id":"sch-new"})",
                         "application/json");
    ASSERT_TRUE(res && res->status == 200);
    const std::string command = "bash '" + testsupport::sourceDir() +
                                "/tools/ship/ship-schedule-change.sh' '" + ship_->dir() + "' " +
                                LocalShip::kPassenger + " add sch-new";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(harness.pumpUntil([&] { return list->reloadCount() > reloads; }, 15));
    EXPECT_EQ(list->trips().size(), 7u);
    EXPECT_EQ(list->tableView().contentOffset(), offset);
}

TEST_F(PersonalShipTest, AReminderSavedOnScreenLeavesOneNoticeAtItsTime) {
    logInWithSchedule();
    auto me = openMeTab();
    ASSERT_TRUE(me);
    auto list = openList(*me);
    ASSERT_TRUE(list);
    auto yoga = schedules()->scheduleForIdentifier("sch-2");
    ASSERT_TRUE(yoga);
    const auto start = *yoga->startTime();
    auto clocksOf = [](const std::string& id) {
        std::vector<double> fires;
        for (const auto& n : pf::LocalNotificationScheduler::shared()->scheduled()) {
            if (n.userInfo["identifier"].toString() == id) {
                fires.push_back(n.fireDate);
            }
        }
        std::sort(fires.begin(), fires.end());
        return fires;
    };
    const auto before = clocksOf("sch-2");

    auto openSetting = [&]() -> std::shared_ptr<CVXTripNotifySettingViewController> {
        auto* cell = cellOf(*list, "sch-2");
        EXPECT_TRUE(cell) << "sch-2 on screen";
        if (!cell) {
            return nullptr;
        }
        harness.tap(cell->clockButton());
        harness.advance(0.5);
        auto* top = dynamic_cast<CVXTripNotifySettingViewController*>(harness.topViewController());
        EXPECT_TRUE(top && top->navigationController()) << "presented in its navigation controller";
        return top ? std::static_pointer_cast<CVXTripNotifySettingViewController>(
                         top->shared_from_this())
                   : nullptr;
    };
    auto setting = openSetting();
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->advanceTextField->text(), "15");
    EXPECT_EQ(setting->spaceTextField->text(), "8");
    snapshot(*window, "schedule-reminder");
    // Back stores nothing and leaves the reminders as they were.
    harness.tap(*setting->advanceTextField);
    harness.selectPickerRow(*setting->advanceKeyBoard()->pickerView(), 2);
    EXPECT_EQ(setting->advanceTextField->text(), "5");
    setting->backButtonAction();
    harness.advance(0.5);
    EXPECT_EQ(clocksOf("sch-2"), before);
    EXPECT_EQ(
        schedules()->notifySettingInfoForScheduleId("sch-2")->property("advanceTime").toDouble(),
        900);

    setting = openSetting();
    ASSERT_TRUE(setting);
    harness.tap(*setting->advanceTextField);
    harness.selectPickerRow(*setting->advanceKeyBoard()->pickerView(), 2);  // "5"
    harness.tap(*setting->spaceTextField);
    harness.selectPickerRow(*setting->spaceKeyBoard()->pickerView(), 0);  // "请选择"
    EXPECT_EQ(setting->spaceTextField->text(), "");
    setting->saveButtonAction();
    harness.advance(0.5);
    auto stored = schedules()->notifySettingInfoForScheduleId("sch-2");
    EXPECT_EQ(stored->property("advanceTime").toInt64(), 300);
    EXPECT_EQ(stored->property("intervalTime").toInt64(), 0);
    EXPECT_EQ(
        schedules()->notifySettingInfoForScheduleId("sch-3")->property("advanceTime").toInt64(),
        900)
        << "that entry alone";
    EXPECT_EQ(clocksOf("sch-2"), std::vector<double>{CVXValue::secondsFromDate(start) - 300});

    // A started entry gets none.
    auto taiChi = schedules()->scheduleForIdentifier("sch-5");
    ASSERT_TRUE(taiChi);
    taiChi->scheduleNotifyClocks();
    EXPECT_TRUE(clocksOf("sch-5").empty());
}

// A reminder opened: in the foreground an alert that offers "再等等" only
// while the start is more than 180 s ahead; from the background the
// schedule list opens on tab 3.
TEST_F(PersonalShipTest, AnOpenedReminderAlertsInTheForegroundAndOpensTheListFromTheBackground) {
    logInWithSchedule();
    auto& app = platform::uikit::Application::sharedApplication();
    app.reset();
    // On the ship's Wi-Fi: no banner lies over the tabs.
    CVXCheckNetwork::resetSharedNoWifiView();
    platform::net::NetworkInfo::setCurrent(
        std::make_shared<platform::net::FixedNetworkInfo>("CorvexShip", true));
    struct OffShip {
        ~OffShip() {
            CVXCheckNetwork::resetSharedNoWifiView();
            platform::net::NetworkInfo::setCurrent(nullptr);
        }
    } offShip;
    auto delegate = std::make_shared<CVXAppDelegate>(ship->container);
    app.setDelegate(delegate);
    ASSERT_TRUE(app.launch());
    platform::uikit::Harness main(delegate->window());
    // The launch's own first screen comes first; then the tabs, as after a login.
    main.advance(1);
    ASSERT_TRUE(delegate->setRootViewController("MAIN"));
    delegate->window()->makeKeyAndVisible();
    main.advance(0.5);
    auto tabs = delegate->tabController();
    ASSERT_TRUE(tabs);

    auto yoga = schedules()->scheduleForIdentifier("sch-2");
    auto drill = schedules()->scheduleForIdentifier("sch-1");
    ASSERT_TRUE(yoga && drill);
    // The entry's reminder as the schedule module keeps it; the virtual
    // clock brings it due, and the scheduler hands it to the application.
    testsupport::ScopedVirtualClock clock;
    CVXLocalNotificationClock clocks;
    auto due = [&](const std::shared_ptr<CVXScheduleItem>& item, CVXScheduleDate at) {
        clocks.cancelAllClocks();
        clocks.registerClockWithScheduleInfo(item->scheduleInfo(), at);
        if (at > pf::now()) {
            clock->advance(
                std::chrono::duration_cast<platform::dispatch::Duration>(at - pf::now()));
        }
    };
    // The due notice leaves the scheduler on its own queue, a thread of real
    // time: the harness's pumping on a virtual clock only moves virtual time
    // and gives up before the notice reaches the main queue, so the wait for
    // what the application does with it is in real time.
    auto heard = [](const std::function<bool()>& done) {
        return platform::dispatch::runMainQueueUntil(done, std::chrono::seconds(10));
    };
    app.setApplicationState(platform::uikit::ApplicationState::Active);
    // Five minutes before the start: "再等等" is offered.
    due(yoga, *yoga->startTime() - std::chrono::seconds(300));
    ASSERT_TRUE(heard([&] { return main.shownAlert() != nullptr; }));
    auto* alert = main.shownAlert();
    EXPECT_EQ(alert->alertMessage(), "Yoga 5分钟开始~快去前排占座啦~");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"已参加", "再等等"}));
    EXPECT_TRUE(main.pressAlertButton("已参加"));
    main.advance(0.5);
    bool yogaClocks = false;
    for (const auto& n : pf::LocalNotificationScheduler::shared()->scheduled()) {
        yogaClocks = yogaClocks || n.userInfo["identifier"].toString() == "sch-2";
    }
    EXPECT_FALSE(yogaClocks) << "\"已参加\" withdraws its reminders";

    // The drill has started by now: its alert only offers "已参加".
    due(drill, pf::now());
    ASSERT_TRUE(heard([&] { return main.shownAlert() != nullptr; }));
    EXPECT_EQ(main.shownAlert()->buttonTitles(), std::vector<std::string>{"已参加"});
    EXPECT_TRUE(main.pressAlertButton("已参加"));
    main.advance(0.5);

    // Over a web tab: the desktop's browser view lies over every drawn view,
    // so the page gives way to the alert until it goes.
    for (const auto& item : tabs->tabbarView()->subviews()) {
        if (auto* button = dynamic_cast<UIButton*>(item.get());
            button && button->currentTitle() == "今日活动") {
            main.tap(*button);
        }
    }
    auto today = std::dynamic_pointer_cast<CVXShipPageViewController>(tabs->viewControllers()[1]);
    ASSERT_TRUE(today && today->webView());
    ASSERT_TRUE(main.pumpUntil([&] { return today->webView()->isPageShown(); }, 5));
    due(drill, pf::now());
    ASSERT_TRUE(heard([&] { return main.shownAlert() != nullptr; }));
    EXPECT_FALSE(today->webView()->isPageShown());
    snapshot(*delegate->window(), "reminder-over-today");
    EXPECT_TRUE(main.pressAlertButton("已参加"));
    main.advance(0.5);
    EXPECT_TRUE(today->webView()->isPageShown());

    // From the background: the list on tab 3 instead of an alert.
    app.setApplicationState(platform::uikit::ApplicationState::Background);
    auto later = schedules()->scheduleForIdentifier("sch-3");
    ASSERT_TRUE(later);
    due(later, *later->startTime() - std::chrono::seconds(300));
    auto* me = dynamic_cast<UINavigationController*>(tabs->viewControllers()[3].get());
    ASSERT_TRUE(me);
    ASSERT_TRUE(heard([&] { return me->viewControllers().size() == 2; }));
    main.advance(1);
    EXPECT_TRUE(dynamic_cast<CVXMyTripTableViewController*>(me->viewControllers().back().get()));
    EXPECT_EQ(tabs->selectedIndex(), 3u);
    EXPECT_TRUE(main.shownAlert() == nullptr ||
                main.shownAlert()->alertMessage().find("Captain") == std::string::npos)
        << "no alert of its own";
    app.setApplicationState(platform::uikit::ApplicationState::Active);
    app.terminate();
}

// About shows the version; help's buttons do nothing without history; the
// feedback reaches the ship with my name, and the screen pops 2 s after its
// toast; a failure keeps the text.
TEST_F(PersonalShipTest, AboutHelpAndFeedback) {
    logInWithSchedule();
    auto me = openMeTab();
    ASSERT_TRUE(me);
    ASSERT_TRUE(harness.selectRow(me->tableView(), {0, 4}));
    harness.advance(0.5);
    auto* nav = me->navigationController();
    auto about =
        std::dynamic_pointer_cast<CVXIndividualAboutViewController>(nav->viewControllers().back());
    ASSERT_TRUE(about);
    EXPECT_EQ(about->versionLabel->text(),
              "Corvex " + CorvexManager::sharedInstance()->appVersion());
    EXPECT_NE(CorvexManager::sharedInstance()->appVersion(), "");
    snapshot(*window, "about");

    harness.tap(*about->view()->viewWithTag(10));
    harness.advance(0.5);
    auto help =
        std::dynamic_pointer_cast<CVXAboutHelpViewController>(nav->viewControllers().back());
    ASSERT_TRUE(help);
    // The ship's help section, drawn as the page's text.
    ASSERT_TRUE(harness.pumpUntil([&] { return !help->webView->pageText().empty(); }, 10));
    EXPECT_NE(help->webView->request().url.find("h5/#help"), std::string::npos);
    EXPECT_NE(help->webView->pageText().find("使用帮助 / Help"), std::string::npos);
    EXPECT_EQ(help->webView->pageText().find("Facilities"), std::string::npos)
        << "the help section only";
    // A plain screen's page gives way to what comes over it as well.
    EXPECT_TRUE(help->webView->isPageShown());
    auto notice = UIAlertView::create("", "notice", {}, std::string("确定"));
    notice->show();
    EXPECT_FALSE(help->webView->isPageShown());
    EXPECT_TRUE(harness.pressAlertButton("确定"));
    EXPECT_TRUE(help->webView->isPageShown());
    const auto url = help->webView->request().url;
    for (int64_t tag :
         {CVXAboutHelpViewController::kBackTag, CVXAboutHelpViewController::kForwardTag}) {
        help->bottomButtonAction(
            *find<UIButton>(*help->view(), [&](UIButton& b) { return b.tag() == tag; }));
        EXPECT_EQ(help->webView->request().url, url);
    }
    snapshot(*window, "help");
    nav->popViewControllerAnimated(false);
    harness.advance(0.5);

    harness.tap(*about->view()->viewWithTag(11));
    harness.advance(0.5);
    auto form =
        std::dynamic_pointer_cast<CVXAboutFeedbackViewController>(nav->viewControllers().back());
    ASSERT_TRUE(form);
    // 发送 as the bar shows it: off while nothing is written, on once the
    // passenger has typed.
    auto send = [&] { return uitests::buttonTitled(nav->navigationBar(), "发送"); };
    ASSERT_TRUE(send());
    EXPECT_FALSE(send()->isEnabled());
    harness.tap(*form->contentTextView);
    harness.type("Quieter deck music, please");
    ASSERT_TRUE(send());
    EXPECT_TRUE(send()->isEnabled());
    snapshot(*window, "feedback");
    ship->rest.setReply("POST", "/user/service/rest/feedback",
                        {200, R"({"Result":{"errorCode":2,"errorMessage":"feedback closed"}})"});
    ASSERT_TRUE(send());
    harness.tap(*send());
    ASSERT_TRUE(harness.pumpUntil([&] { return alertMessage() == "feedback closed"; }, 10));
    EXPECT_TRUE(closeAlert());
    EXPECT_EQ(form->contentTextView->text(), "Quieter deck music, please")
        << "kept for another try";
    ship->rest.clearReplies();
    ASSERT_TRUE(send());
    harness.tap(*send());
    ASSERT_TRUE(harness.pumpUntil(
        [&] { return ship->rest.lastRequestTo("saveFeedback").has_value(); }, 10));
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(harness.pumpUntil([&] { return nav->viewControllers().size() == 2; }, 10));
    EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(1900))
        << "the toast shows 2 s before the form goes";
    auto request = ship->rest.lastRequestTo("feedback/saveFeedback");
    ASSERT_TRUE(request);
    auto sent = json::parse(request->body)["FeedbackEntity"];
    EXPECT_EQ(sent["content"], "Quieter deck music, please");
    EXPECT_EQ(sent["title"], pf::localizedString("STR_USER_FEEDBACK_TITLE"));
    EXPECT_EQ(sent["email"], "");
    EXPECT_TRUE(sent["tel"].is_string());
    auto target = CorvexManager::sharedInstance()->accountManager()->accountTarget();
    ASSERT_TRUE(target && target->descriptor());
    EXPECT_EQ(sent["name"], target->descriptor()->name().value_or(""));
}

}  // namespace
