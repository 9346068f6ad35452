// The error presenter's priorities and the connection toast's lock, with the
// notices posted as the system posts them and alerts closed by a finger.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Window.h"
#include "tests/support/TestSupport.h"
#include "ui/shell/CVXAppError.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using namespace platform::uikit;
using platform::foundation::NotificationCenter;

// Runs each test against a virtual clock, a key window and a live presenter. Notices go in through
// the notification center, and the harness then moves time on and reads the alert in front.
// Members are built in declaration order: the clock comes before anything that may schedule work,
// and the window before the harness that is built from it.
struct Presenter : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<CVXAppError> presenter;
    // Filled by the dialog's action handlers in the order they run, so a test can tell which
    // button took effect and how often.
    std::vector<std::string> ran;

    Presenter() {
        window->makeKeyAndVisible();
        window->setRootViewController(std::make_shared<ViewController>());
        presenter = CVXAppError::create();
    }
    // The body runs before the members are destroyed, so transitions still under way end while the
    // window and the presenter exist.
    ~Presenter() override { ViewController::finishTransitions(); }

    // Sends a message and no priority, so the notice takes the presenter's default rank. The
    // advance lets the main queue run; without it the alert would not be up yet.
    void error(const std::string& message) {
        NotificationCenter::defaultCenter().post(kCVXAppErrorInfoNotification, {},
                                                 CVXValue::map({{"errCode", message}}));
        harness.advance(0.5);
    }
    // The login-conflict dialog as the application posts it.
    void dialog(int priority, const std::string& message = "kicked") {
        auto exit = AlertAction::actionWithTitle("退出", AlertActionStyle::Cancel,
                                                 [this](auto&) { ran.push_back("exit"); });
        auto again = AlertAction::actionWithTitle("重新登录", AlertActionStyle::Default,
                                                  [this](auto&) { ran.push_back("relogin"); });
        // The list under "btnTitle" holds whole actions, handlers included, each wrapped in an
        // object that a CVXValue can carry.
        CVXValue::List actions{CVXValue(std::make_shared<CVXAppDialogAction>(exit)),
                               CVXValue(std::make_shared<CVXAppDialogAction>(again))};
        NotificationCenter::defaultCenter().post(
            kCVXAppDialogInfoNotification, {},
            CVXValue::map({{"errCode", message}, {"btnTitle", actions}, {"priority", priority}}));
        harness.advance(0.5);
    }
    // Empty when no alert shows, so a test for absence has to ask shownAlert() instead.
    std::string onTop() const {
        auto* a = harness.shownAlert();
        return a ? a->alertMessage() : "";
    }
};

TEST_F(Presenter, OneErrorAtATimeWithTheDefaultsOfAnErrorNotice) {
    // Has a priority but no "errCode", so the message falls back to the default text. No time
    // passes before the next post; the advance inside error() serves both notices, and the first
    // one wins.
    NotificationCenter::defaultCenter().post(kCVXAppErrorInfoNotification, {},
                                             CVXValue::map({{"priority", 1}}));
    error("second");
    ASSERT_NE(harness.shownAlert(), nullptr);
    EXPECT_EQ(harness.shownAlert()->alertTitle(), "提示信息");
    EXPECT_EQ(onTop(), "错误！！！") << "the second error is lost while the first shows";
    EXPECT_EQ(harness.shownAlert()->buttonTitles(), std::vector<std::string>{"确定"});
    EXPECT_EQ(presenter->alerts().size(), 1u);
    platform::host::HeadlessHost::snapshot(*window, "shell-error-alert");

    EXPECT_TRUE(harness.pressAlertButton("确定"));
    harness.advance(0.5);
    EXPECT_TRUE(presenter->alerts().empty());
    // The third error shows because the list is empty again. The second one does not come back: it
    // was dropped, not queued.
    error("third");
    EXPECT_EQ(onTop(), "third") << "shown once the first was closed";

    // A notice without user info is ignored by both names.
    harness.pressAlertButton("确定");
    // Unlike the first notice of this test, which had a map without a message, these have no map,
    // so not even the default alert may appear. One advance covers the closing of "third" and both
    // notices.
    NotificationCenter::defaultCenter().post(kCVXAppErrorInfoNotification);
    NotificationCenter::defaultCenter().post(kCVXAppDialogInfoNotification);
    harness.advance(0.5);
    EXPECT_EQ(harness.shownAlert(), nullptr);
}

TEST_F(Presenter, TheConflictDialogReplacesAnErrorAndOrdinaryNoticesReturnWhenItCloses) {
    error("network");
    dialog(2);
    EXPECT_EQ(onTop(), "kicked");
    EXPECT_EQ(presenter->alerts().size(), 1u) << "the error alert was dismissed";
    // The count includes the root screen: root and dialog make 2, and an error alert left
    // underneath would make 3.
    EXPECT_EQ(harness.screensOnTop().size(), 2u) << "only the dialog over the screen";
    error("lost");
    EXPECT_EQ(onTop(), "kicked");

    EXPECT_TRUE(harness.pressAlertButton("重新登录"));
    harness.advance(0.5);
    EXPECT_EQ(ran, std::vector<std::string>{"relogin"});
    EXPECT_TRUE(presenter->alerts().empty());
    // The rank has to fall back to 0 with the last alert. If it stayed at 2, the error and the
    // dialog of priority 1 posted below would be dropped.
    EXPECT_EQ(presenter->currentPriority(), 0);

    error("after");
    EXPECT_EQ(onTop(), "after");
    harness.pressAlertButton("确定");
    harness.advance(0.5);
    // An ordinary dialog after the high one has closed is shown, not dropped.
    dialog(1, "ordinary");
    EXPECT_EQ(onTop(), "ordinary");
}

TEST_F(Presenter, ASecondDialogOfTheSamePriorityShowsOverTheFirst) {
    dialog(2, "first");
    dialog(2, "second");
    EXPECT_EQ(presenter->alerts().size(), 2u);
    EXPECT_EQ(onTop(), "second");
    dialog(1, "lower");
    EXPECT_EQ(presenter->alerts().size(), 2u) << "a lower dialog is dropped";
    // The press reaches the alert in front, "second", and leaves "first" listed. The rank
    // therefore stays 2 instead of falling to 0.
    EXPECT_TRUE(harness.pressAlertButton("退出"));
    harness.advance(0.5);
    EXPECT_EQ(onTop(), "first");
    EXPECT_EQ(presenter->currentPriority(), 2) << "one of ours still shows";
    // A higher dialog dismisses what is listed, the newest first.
    dialog(3, "highest");
    EXPECT_EQ(presenter->alerts().size(), 1u);
    EXPECT_EQ(harness.screensOnTop().size(), 2u);
    EXPECT_EQ(onTop(), "highest");
}

TEST_F(Presenter, NoticesPostedOnOtherThreadsAreShownOnTheMainQueue) {
    std::thread poster([] {
        NotificationCenter::defaultCenter().post(kCVXAppErrorInfoNotification, {},
                                                 CVXValue::map({{"errCode", "from afar"}}));
    });
    // Joined before the check, so the notice has surely been posted. The main queue has not run
    // meanwhile, which is why no alert may show yet.
    poster.join();
    EXPECT_EQ(harness.shownAlert(), nullptr) << "nothing changes before the main queue runs";
    EXPECT_TRUE(harness.pumpUntil([&] { return onTop() == "from afar"; }, 1));
}

// The toast is a member of the derived struct, so it is created after the base has made the window
// key.
struct Toast : Presenter {
    std::shared_ptr<CVXAppToast> toast = CVXAppToast::create();
    void code(const std::string& c) {
        NotificationCenter::defaultCenter().post(kCVXAppToastNotification, {},
                                                 CVXValue::map({{"code", c}}));
        // Kept short so that the tests can measure the one-second text change; it counts towards
        // that second.
        harness.advance(0.1);
    }
    // Hidden means taken out of the window, not merely flagged as hidden.
    bool shown() const { return toast->label()->superview() == window.get(); }
};

TEST_F(Toast, TheConnectedLockSwallowsOneNoticeAndTheTextTurnsToConnectingAfterASecond) {
    EXPECT_EQ(toast->label()->text(), "请稍后...");
    code("正在连接服务器...");
    EXPECT_TRUE(shown());
    auto frame = toast->label()->frame();
    EXPECT_EQ(frame.size.height, 30);
    // The label ends 100 points above the window's bottom: 568 - 30 - 100 puts its top at 438.
    EXPECT_EQ(frame.origin.y, 568 - 30 - 100);
    EXPECT_DOUBLE_EQ(frame.origin.x, (320 - frame.size.width) / 2);
    EXPECT_GT(frame.size.width, 10) << "the text's width plus 10";
    platform::host::HeadlessHost::snapshot(*window, "shell-connection-toast");
    harness.advance(2);

    code("服务已连接");
    EXPECT_FALSE(shown());
    // This notice is swallowed and uses up the lock, so the same text posted again is shown.
    code("服务已断开");
    EXPECT_FALSE(shown()) << "the lock swallows the note right after the connection";
    code("服务已断开");
    EXPECT_TRUE(shown());
    EXPECT_EQ(toast->label()->text(), "服务已断开");
    // With the 0.1 s inside code() this makes 0.9 s, just short of the change; the next 0.2 s make
    // 1.1 s and pass it.
    harness.advance(0.8);
    EXPECT_EQ(toast->label()->text(), "服务已断开");
    harness.advance(0.2);
    EXPECT_EQ(toast->label()->text(), "正在连接服务器...");

    // Connected while hidden: the next connecting note stays hidden.
    code("服务已连接");
    // A second connection notice in a row must still leave the lock set for the connecting note
    // that follows.
    code("服务已连接");
    code("正在连接服务器...");
    EXPECT_FALSE(shown());
    // No user info, so there is no code to show. The 2 s outlast the one-second text change, which
    // must not bring the label back either.
    NotificationCenter::defaultCenter().post(kCVXAppToastNotification);
    harness.advance(2);
    EXPECT_FALSE(shown());
}

}  // namespace
