// The ship's pages in the application on the local ship: the Today and
// Facilities tabs as the main tabs hold them, the Facilities page calling a
// ship telephone, the orders paged in from the REST peer and an order's page.
#include <gtest/gtest.h>

#include <thread>

#include "core/CorvexManager.h"
#include "messaging/calls/CVXCallManager.h"
#include "modules/cruise/CVXWebLinkManager.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "tests/support/HttpTestServer.h"
#include "tests/ui/ShipScreenTest.h"
#include "ui/chat/calls/CVXCallSessionViewController.h"
#include "ui/personal/CVXInfrastructureViewController.h"
#include "ui/personal/CVXMyOrderDetailViewController.h"
#include "ui/personal/CVXMyOrderTableViewController.h"
#include "ui/personal/CVXTodayViewController.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace {

using namespace platform::uikit;
using screentests::ShipScreenTest;
using testsupport::LocalShip;

// The list's requests are both picked out of the server's record and overridden by this path, so
// it has to match the path the list asks for; otherwise orderPagesAsked() comes back empty and the
// canned replies never reach the screen.
constexpr const char* kOrdersPath = "/o/service/rest/order/list.json";

// Fixture for the tab tests. SetUp() binds the calls to the suite's phone; openTabs() then logs in
// and fills `tabs`, `today` and `facilities`, which stay null until it has run. tapTab() and the
// page checks need that done first.
class ShipPagesTest : public ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        // A failed ASSERT in the base SetUp() leaves that function alone, not this one. Without
        // the check the lines below would run on a ship or phone that may never have come up.
        if (HasFatalFailure()) {
            return;
        }
        // The calls run on the suite's phone, which the login registers.
        auto container = CorvexManager::sharedInstance();
        auto calls = container->callManager();
        // The order counts: the manager is taken down before its phone is replaced and set up
        // again afterwards, so the setup finds the suite's phone in place.
        calls->teardownWithContainer(*container);
        calls->setPhone(phone_->phone);
        calls->setupWithContainer(*container);
        links = container->webLinkManager();
    }

    // The main tabs at the window's root, after a login.
    void openTabs() {
        logInDirectly();
        tabs = std::dynamic_pointer_cast<CVXMainTabBarController>(
            Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
                "CVXMainTabBarController"));
        ASSERT_TRUE(tabs);
        window->setRootViewController(tabs);
        window->layoutIfNeeded();
        // The indices are tab positions: 1 is Today, 2 is Facilities, and OrdersTest takes 3 for
        // the Me tab. A screen of another class at one of them casts to null and stops at the
        // assertion below.
        today = std::dynamic_pointer_cast<CVXTodayViewController>(tabs->viewControllers()[1]);
        facilities =
            std::dynamic_pointer_cast<CVXInfrastructureViewController>(tabs->viewControllers()[2]);
        ASSERT_TRUE(today && facilities);
    }
    // A tap on the tab's button in the main tabs' own bar, once the first
    // login's initialization overlay has gone (it covers the window and takes
    // taps while it shows, so a person waits for it).
    void tapTab(const std::string& title) {
        ASSERT_TRUE(
            harness.pumpUntil([&] { return tabs->initializationOverlay() == nullptr; }, 20));
        // Searches the bar's direct subviews and not the whole window, so a button with the same
        // title on a page cannot be tapped by mistake. Subviews that aren't buttons cast to null
        // and are skipped.
        for (const auto& item : tabs->tabbarView()->subviews()) {
            if (auto* button = dynamic_cast<Button*>(item.get());
                button && button->currentTitle() == title) {
                harness.tap(*button);
                window->layoutIfNeeded();
                return;
            }
        }
        ADD_FAILURE() << "no tab " << title;
    }
    // Waits until the web view shows `url`, loaded (and its scripts run) at
    // least `loads` times.
    bool shows(WebView& web, const std::string& url, size_t loads = 1) {
        return harness.pumpUntil(
            [&] {
                // Each load runs two scripts and the web view's record of them keeps growing, so
                // `loads` = 2 needs at least four entries. The address and the text are checked as
                // well, because the count alone would already be met by earlier loads.
                return !web.isLoading() && web.request().url == url &&
                       web.evaluatedScripts().size() >= 2 * loads && !web.pageText().empty();
            },
            10);
    }
    // The count covers the animations of all views, not one screen's. Frames read before it
    // reaches zero may be halfway through a move; false means that three seconds were not enough.
    bool settleAnimations() {
        return harness.pumpUntil([] { return View::pendingAnimationCount() == 0; }, 3);
    }
    // Page numbers come in the order the server received the requests, repeats included, so a page
    // asked twice shows up twice. Order requests without a page number are left out.
    std::vector<std::string> orderPagesAsked() {
        std::vector<std::string> pages;
        for (const auto& r : ship->rest.requests()) {
            if (r.path == kOrdersPath && r.query.count("pageNo")) {
                pages.push_back(r.query.find("pageNo")->second);
            }
        }
        return pages;
    }

    // Set by SetUp(). The links it gives depend on the current login, so the tests read them after
    // openTabs() and again after a second login.
    std::shared_ptr<CVXWebLinkManager> links;
    std::shared_ptr<CVXMainTabBarController> tabs;
    std::shared_ptr<CVXTodayViewController> today;
    std::shared_ptr<CVXInfrastructureViewController> facilities;
};

TEST_F(ShipPagesTest, BothTabsShowTheirPagesAndReloadWithEachLogin) {
    openTabs();
    tapTab("今日活动");
    ASSERT_TRUE(today->isViewLoaded());
    std::string activity = links->activityLink();
    ASSERT_FALSE(activity.empty());
    ASSERT_TRUE(shows(*today->webView(), activity));
    EXPECT_NE(today->webView()->pageText().find("今日活动 / Today's activities"),
              std::string::npos);
    // The ship serves both pages, so finding the right heading isn't enough: this text would show
    // that the Facilities page had landed in the Today tab.
    EXPECT_EQ(today->webView()->pageText().find("Facilities"), std::string::npos);
    EXPECT_FALSE(today->webViewExtent()->activityIndicatorView()->isAnimating());
    platform::host::HeadlessHost::snapshot(*window, "tab-today");

    tapTab("设施&服务");
    ASSERT_TRUE(facilities->isViewLoaded());
    std::string home = links->infrastructureLink();
    ASSERT_TRUE(shows(*facilities->webView(), home));
    EXPECT_NE(facilities->webView()->pageText().find("服务台 812"), std::string::npos);
    EXPECT_EQ(WebView::cookieAcceptPolicy(), CookieAcceptPolicy::Always);
    platform::host::HeadlessHost::snapshot(*window, "tab-facilities");

    // A second login: a new token in both pages.
    logInDirectly();
    std::string activity2 = links->activityLink();
    std::string home2 = links->infrastructureLink();
    ASSERT_NE(activity2, activity);
    // Asking for two loads means waiting for four scripts, so what the first login's load left
    // behind cannot satisfy the check.
    EXPECT_TRUE(shows(*today->webView(), activity2, 2));
    EXPECT_TRUE(shows(*facilities->webView(), home2, 2));

    // A cancelled booking, told from another thread: Today alone reloads.
    size_t todayScripts = today->webView()->evaluatedScripts().size();
    size_t facilitiesScripts = facilities->webView()->evaluatedScripts().size();
    // Joining the thread means the post has returned before the waiting starts; the reload itself
    // is then seen while the harness pumps on the test's own thread.
    std::thread([] {
        platform::foundation::NotificationCenter::defaultCenter().post(
            kCVXMyScheduleChangedNotification);
    }).join();
    // One load adds two scripts, so the old count plus two stands for a single reload.
    EXPECT_TRUE(harness.pumpUntil(
        [&] { return today->webView()->evaluatedScripts().size() == todayScripts + 2; }, 10));
    // The condition never holds, so this simply pumps for 0.3 seconds. An unwanted reload of
    // Facilities gets time to show; compared at once, the counts would be equal whether or not one
    // was on its way.
    harness.pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(facilities->webView()->evaluatedScripts().size(), facilitiesScripts);
}

TEST_F(ShipPagesTest, FacilitiesShowsTheTabBarOnRootPagesOnly) {
    openTabs();
    tapTab("设施&服务");
    WebView& web = *facilities->webView();
    ASSERT_TRUE(shows(web, links->infrastructureLink()));
    const std::string base = links->appH5BaseUrl();
    const double height = facilities->view()->bounds().size.height;
    // The bar's top edge when shown, 49 above the bottom of the tabs' view. Any other position
    // counts as hidden in the checks below.
    const double barShown = tabs->view()->bounds().size.height - 49;
    struct Case {
        std::string url;
        bool root;
    };
    // Each case but the last flips the bar from the state the previous one left, so a page that
    // changes nothing is caught. What follows the '#' decides: nothing at all, or a text starting
    // with "home", is a root page. The match is on the beginning only, which is why "homework"
    // counts as root too.
    for (const auto& c : std::vector<Case>{{base + "h5/#activity/x", false},
                                           {base + "h5", true},
                                           {base + "h5/#order", false},
                                           {base + "h5/#", true},
                                           {base + "h5/#help", false},
                                           {base + "h5/#home/x", true},
                                           {base + "h5/#homework", true}}) {
        SCOPED_TRACE(c.url);
        harness.navigate(web, c.url);
        ASSERT_TRUE(settleAnimations());
        EXPECT_EQ(tabs->tabbarView()->frame().origin.y == barShown, c.root);
        // The web view starts 20 down and, on a root page, also leaves the bar's 49 free: 20 + 49
        // = 69. In a view 568 high that gives 499 with the bar and 548 without it.
        EXPECT_EQ(web.frame().size.height, height - (c.root ? 69 : 20));
        EXPECT_EQ(web.frame().origin.y, 20);
    }
    // An https page changes nothing.
    harness.navigate(web, base + "h5/#activity/x");
    ASSERT_TRUE(settleAnimations());
    // The fragment is a root one and the bar is hidden at this point, so the bar would come back
    // if the https address were heeded. Starting from a root page, the check would prove nothing.
    harness.navigate(web, "https://127.0.0.1:1/h5/#home");
    ASSERT_TRUE(settleAnimations());
    EXPECT_NE(tabs->tabbarView()->frame().origin.y, barShown);
    EXPECT_EQ(web.frame().size.height, height - 20);
}

TEST_F(ShipPagesTest, TheFacilitiesPagesCallLinkDialsTheShipTelephone) {
    openTabs();
    tapTab("设施&服务");
    WebView& web = *facilities->webView();
    auto calls = CorvexManager::sharedInstance()->callManager();
    const std::string sipServer = ship_->variables()["URL_SIP_SERVER"].toString();
    ASSERT_FALSE(sipServer.empty());

    // Pages of another local server, and texts that are no ship telephone
    // number, call nothing.
    testsupport::HttpTestServer other;
    // The same link and number as the ship's own call further down; the server the page came from
    // is the one difference, so the refusal must rest on that.
    other.server().Get("/h5/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<a href='native://callPhoneFromNumber?x=812'>812</a>", "text/html");
    });
    other.start();
    web.loadRequest(URLRequest::withURL(other.url("/h5/#home/x")));
    ASSERT_TRUE(shows(web, other.url("/h5/#home/x")));
    harness.navigate(web, "native://callPhoneFromNumber?x=812");
    // Checked without waiting, which is enough: in the accepted cases below the in-call screen is
    // already presented when navigate() returns.
    EXPECT_EQ(tabs->presentedViewController(), nullptr);

    web.loadRequest(URLRequest::withURL(links->infrastructureLink()));
    ASSERT_TRUE(shows(web, links->infrastructureLink()));
    // Refused are texts holding anything besides plain digits, the empty text and one of 21
    // digits. The number ends up before the '@' of the call's identifier, where a ';' or '@' of
    // its own would change what the address means.
    for (const char* bad : {"812;x", "812@evil", "81>2", "8 12",
                            "\xef\xbc\x98\xef\xbc\x91"
                            "\xef\xbc\x92",
                            "123456789012345678901", "", "-812"}) {
        SCOPED_TRACE(bad);
        // Called on the controller directly, with the ship's page showing, so a refusal comes from
        // the method's own check of the text and not from the page or the link's parsing.
        facilities->callPhoneFromNumber(bad);
        EXPECT_EQ(tabs->presentedViewController(), nullptr);
    }

    struct Case {
        std::string link;
        std::string dialled;
    };
    // The number dialled has a prefix that depends on the number given: 812 becomes "08" + "812" =
    // "08812", while the eight-digit 12345678 becomes "00" + "12345678" = "0012345678".
    for (const auto& c :
         std::vector<Case>{{"native://callPhoneFromNumber?x=812", "08812"},
                           {"native://callPhoneFromNumber?x=12345678", "0012345678"}}) {
        SCOPED_TRACE(c.link);
        // Lets the previous case's call finish on the phone first, so that the next number isn't
        // dialled while a session is still open.
        harness.pumpUntil([&] { return !phone_->phone->currentSession(); }, 10);
        harness.navigate(web, c.link);
        // Presented by the outermost screen, the main tabs.
        auto* screen = dynamic_cast<CVXCallSessionViewController*>(tabs->presentedViewController());
        ASSERT_TRUE(screen) << "the in-call screen opens over the tab";
        // The desktop's browser view lies over drawn screens: it gives way.
        EXPECT_FALSE(web.isPageShown()) << "the page gives way to the in-call screen";
        platform::host::HeadlessHost::snapshot(*window, "facilities-call");
        // The registrar knows no such telephone: the call ends, and its
        // record names the number dialled on the ship's SIP server.
        auto dialled = [&] {
            // The record's kind follows the ship's telephone pattern, which
            // takes "08" numbers only; the name is the number dialled.
            for (const auto& item : calls->histories()) {
                std::string id = item->target().identifier().value_or("");
                // rfind(text, 0) == 0 asks whether the identifier starts with the text. The '@' is
                // part of it, so 08812 doesn't match a record for 088123. For "0012345678" that
                // start is enough; for "08812" the whole identifier, server included, and the
                // telephone type must agree as well.
                if (id.rfind(c.dialled + "@", 0) == 0 &&
                    (c.dialled.rfind("08", 0) != 0 ||
                     (id == c.dialled + "@" + sipServer &&
                      item->target().type() == kCVXTargetTypeTelephone))) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(harness.pumpUntil(dialled, 20));
        // The passenger hangs up.
        tabs->dismissViewControllerAnimated(false);
        ASSERT_TRUE(
            harness.pumpUntil([&] { return tabs->presentedViewController() == nullptr; }, 10));
        // Once what the call left over it (a notice) has gone.
        EXPECT_TRUE(harness.pumpUntil([&] { return web.isPageShown(); }, 10))
            << "the page shows again";
    }
}

// Adds the order list on top of the tabs. openOrders() must come first, as it creates `list`;
// after that the tests scroll with showLastRow() to ask for a page and call settled() before they
// count rows.
class OrdersTest : public ShipPagesTest {
protected:
    // The list pushed in the Me tab, as its header's button will push it.
    void openOrders(int count) {
        // Set before the list exists, since pushing it starts the first request and the reply
        // depends on this count.
        ship->rest.setOrderCount(LocalShip::kPassenger, count);
        openTabs();
        tapTab("我");
        auto* me = dynamic_cast<NavigationController*>(tabs->viewControllers()[3].get());
        ASSERT_TRUE(me);
        list = std::dynamic_pointer_cast<CVXMyOrderTableViewController>(
            Storyboard::storyboardWithName("Individual")
                ->instantiateViewControllerWithIdentifier("MyOrderTableViewController"));
        ASSERT_TRUE(list);
        // Drops what login and the tabs have asked so far, so orderPagesAsked() reports this
        // list's requests alone, beginning with page 1.
        ship->rest.clearRequests();
        me->pushViewController(list, false);
        window->layoutIfNeeded();
        ASSERT_TRUE(settled());
    }
    // Tells only that no load is running, so it belongs after the step that starts one; called
    // earlier it would be true at once. The layout afterwards brings the new rows into the table
    // before anyone measures or scrolls it.
    bool settled() {
        bool done = harness.pumpUntil([&] { return !list->isLoading(); }, 10);
        window->layoutIfNeeded();
        return done;
    }
    // Scrolls to the table's end, as a finger would, so the last row shows.
    void showLastRow() {
        // The first layout brings the content size up to date and the second makes the last row
        // appear, which is what asks for the next page. Ten rows of 90 are 900 high, so a table
        // 400 high scrolls to 500; content shorter than the table stays at 0 instead of going
        // negative.
        TableView& table = list->tableView();
        table.layoutIfNeeded();
        double bottom = std::max(0.0, table.contentSize().height - table.bounds().size.height);
        table.setContentOffset({0, bottom});
        table.layoutIfNeeded();
    }
    // Besides showing the top, this takes the last row out of sight, so that the next
    // showLastRow() makes it appear anew.
    void showFirstRow() {
        list->tableView().setContentOffset({0, 0});
        list->tableView().layoutIfNeeded();
    }
    // Counts table rows, not orders: an empty list still has one row, the placeholder.
    int rows() { return list->tableView().numberOfRowsInSection(0); }

    std::shared_ptr<CVXMyOrderTableViewController> list;
};

TEST_F(OrdersTest, TwentyFiveOrdersComeInThreePagesAndAPageIsAskedOnce) {
    openOrders(25);
    EXPECT_EQ(rows(), 10);
    EXPECT_EQ(list->tableView().rectForRowAtIndexPath(IndexPath::forRow(0, 0)).size.height, 90);
    platform::host::HeadlessHost::snapshot(*window, "orders");
    // The last row shows; shown again before the page came, it asks nothing.
    showLastRow();
    // Read before any pumping, so it shows that the scroll itself started the load. The scroll up
    // and down that follows happens while this request is still open.
    EXPECT_TRUE(list->isLoading());
    showFirstRow();
    showLastRow();
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), 20);
    showLastRow();
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), 25);
    // The third page brings 5 orders where a full one brings 10, and that short page is how the
    // list knows the end without asking for a fourth.
    EXPECT_TRUE(list->lastPage());
    showFirstRow();
    showLastRow();
    // Leaves time for a surplus request to reach the server before the pages asked are compared.
    harness.pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(orderPagesAsked(), (std::vector<std::string>{"1", "2", "3"}));
    const int64_t id =
        std::stoll(CVXCurrentIdentity(CorvexManager::sharedInstance().get())->identifier);
    // The ship numbers a passenger's orders from the passenger's id: id 1234 gives 12341 for the
    // first row and 12342 for the second, whose page is opened below.
    EXPECT_EQ(list->orders()[0]->property("number").toString(), std::to_string(id * 10 + 1));
    const std::string second = std::to_string(id * 10 + 2);

    // A row opens the order's page.
    showFirstRow();
    ASSERT_TRUE(harness.selectRow(list->tableView(), IndexPath::forRow(1, 0)));
    auto* nav = list->navigationController();
    ASSERT_TRUE(harness.pumpUntil(
        [&] { return dynamic_cast<CVXMyOrderDetailViewController*>(nav->topViewController()); },
        5));
    auto* detail = dynamic_cast<CVXMyOrderDetailViewController*>(nav->topViewController());
    const std::string link = links->appH5BaseUrl() + "h5/#orderdetail/" + second;
    EXPECT_EQ(detail->urlString(), link);
    ASSERT_TRUE(shows(*detail->webView(), link));
    EXPECT_NE(detail->webView()->pageText().find("订单 / Your booking"), std::string::npos);
    platform::host::HeadlessHost::snapshot(*window, "order-detail");
}

TEST_F(OrdersTest, TenOrdersAskOneEmptyPageAndAnErrorKeepsTheRowsAndRetries) {
    openOrders(10);
    EXPECT_EQ(rows(), 10);
    // Ten orders fill the first page exactly, so the list cannot yet tell that nothing follows and
    // has to ask once more.
    EXPECT_FALSE(list->lastPage());
    // The HTTP status is 200 and the error sits in the body, so the list must read the result's
    // code to notice the failure.
    ship->rest.setReply("GET", kOrdersPath,
                        {200, R"({"Result":{"errorCode":9,"errorMessage":"订单服务暂停"}})"});
    showLastRow();
    ASSERT_TRUE(settled());
    EXPECT_EQ(alertMessage(), "订单服务暂停");
    EXPECT_EQ(rows(), 10);
    // The page index moves on with a successful page only. It stays at 1 here, so the retry asks
    // for page 2 again rather than skipping to 3; hence the two "2" entries at the end.
    EXPECT_EQ(list->indexPage(), 1u);
    ASSERT_TRUE(closeAlert());
    ship->rest.clearReplies();
    // The retry isn't made by itself: the last row has to leave and show again. This time the
    // empty page 2 marks the end and adds no rows.
    showFirstRow();
    showLastRow();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(list->lastPage());
    EXPECT_EQ(rows(), 10);
    EXPECT_EQ(orderPagesAsked(), (std::vector<std::string>{"1", "2", "2"}));
}

TEST_F(OrdersTest, NoOrdersShowThePlaceholderWhoseButtonLeadsToTheFacilitiesTab) {
    openOrders(0);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(list->lastPage());
    EXPECT_FALSE(list->isZero());
    auto cell = std::dynamic_pointer_cast<CVXMyOrderTableViewCellZero>(
        list->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frame().size.height, 220);
    platform::host::HeadlessHost::snapshot(*window, "orders-empty");
    // Tapping the placeholder row opens nothing; its button leaves.
    auto* nav = list->navigationController();
    harness.tap(*cell->messageLabel);
    // Gives a wrongly opened page time to be pushed before the top screen is checked.
    harness.pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(nav->topViewController(), list.get());
    harness.tap(*cell->goButton);
    // The button does two things: it takes the list off the Me tab's navigation stack and selects
    // tab 2, Facilities, where the bar must be back in its place.
    ASSERT_TRUE(harness.pumpUntil([&] { return nav->topViewController() != list.get(); }, 5));
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    ASSERT_TRUE(settleAnimations());
    EXPECT_EQ(tabs->tabbarView()->frame().origin.y, tabs->view()->bounds().size.height - 49);
}

TEST_F(OrdersTest, OrdersWithEmptyHugeOrUnknownFieldsStillShow) {
    const std::string huge(100000, 'S');
    ship->rest.setReply(
        "GET", kOrdersPath,
        {200, R"({"orders":[{"orderNo":"","shopName":"","state":"","commitTime":""},)"
              R"({"orderNo":"7","shopName":")" +
                  huge +
                  R"(","state":"送达中","commitTime":"yesterday","extra":{"a":[1]}},)"
                  R"({"unknown":true},7,null]})"});
    // The canned reply wins over the count of 0, which would have shown the single placeholder
    // row. Of the five entries the three objects become rows, even the one with no known field,
    // while the bare 7 and the null are dropped. Three is less than a full page, so the list is
    // also at its end.
    openOrders(0);
    ASSERT_EQ(rows(), 3);
    EXPECT_TRUE(list->lastPage());
    auto second = std::dynamic_pointer_cast<CVXMyOrderTableViewCell>(
        list->tableView().cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->titleLabel->text(), huge);
    EXPECT_EQ(second->titleLabel->numberOfLines(), 1);
    // "yesterday" cannot be read as a time, so the label stays empty instead of showing the raw
    // text; an unknown state, by contrast, is shown as it came.
    EXPECT_EQ(second->timeLabel->text(), "");
    EXPECT_EQ(second->orderButton->currentTitle(), "送达中");
    platform::host::HeadlessHost::snapshot(*window, "orders-odd");

    // A detail page without an address stays empty.
    auto trip = std::dynamic_pointer_cast<CVXMyTripDetailViewController>(
        Storyboard::storyboardWithName("Individual")
            ->instantiateViewControllerWithIdentifier("MyTripDetailViewController"));
    ASSERT_TRUE(trip);
    list->navigationController()->pushViewController(trip, false);
    window->layoutIfNeeded();
    // Without this pause the checks could pass merely because a load had not begun yet.
    harness.pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(trip->webView()->request().url, "");
    EXPECT_FALSE(trip->webView()->isLoading());
}

// The three state words take their colours; any other state the default.
TEST(OrderCellTest, StateWordsAndTheirColours) {
    using platform::graphics::Color;
    // Takes the usual 0 to 255 parts and scales them to the 0 to 1 range of Color, so 102 becomes
    // 0.4.
    auto rgb = [](double r, double g, double b) { return Color::rgba(r / 255, g / 255, b / 255); };
    struct Case {
        std::string state;
        Color colour;
    };
    CVXMyOrderTableViewCell cell(TableViewCellStyle::Default,
                                 CVXMyOrderTableViewCell::kReuseIdentifier);
    // The state is compared as a whole and untrimmed: "预定成功" with a space after it falls back to
    // the default grey, 102 in each part, which is also the colour of "待确认".
    for (const auto& c : std::vector<Case>{{"待确认", rgb(102, 102, 102)},
                                           {"已取消", rgb(153, 153, 153)},
                                           {"预定成功", rgb(27, 221, 208)},
                                           {"1", rgb(102, 102, 102)},
                                           {"预定成功 ", rgb(102, 102, 102)}}) {
        SCOPED_TRACE(c.state);
        // One cell goes through all the states, as a reused row does, so each call has to set the
        // colour afresh: "1" comes right after the turquoise state and must turn grey again.
        cell.p_orderButtonState(c.state);
        EXPECT_EQ(cell.orderButton->currentTitle(), c.state);
        EXPECT_EQ(cell.orderButton->titleColorForState(ControlStateNormal), c.colour);
    }
}

}  // namespace
