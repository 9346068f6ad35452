// The emotion keyboard: pages of 20 with the delete key last, built as they
// scroll into view; the recent list kept newest first in its file (atomic,
// a broken file read as empty); picks, delete and send reported only to a
// delegate that answers; one keyboard notice per real move; and pictures of
// both tabs.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "ui/keyboards/CVXEmotionSelectView.h"

namespace {

using platform::uikit::Harness;

// Records each call in order: the token for a pick, and the words delete and send for the two
// keys.
struct Picks : CVXEmotionSelectViewDelegate {
    bool answering = true;
    std::vector<std::string> calls;
    // The selector asked about is ignored, so one switch turns all three calls on or off together.
    bool answers(std::string_view) const override { return answering; }
    void selectViewDidSelectEmotion(CVXEmotionSelectView&, const std::string& token) override {
        calls.push_back(token);
    }
    void selectViewDidPressDelete(CVXEmotionSelectView&) override { calls.push_back("delete"); }
    void selectViewDidPressSend(CVXEmotionSelectView&) override { calls.push_back("send"); }
};

// The order of the members matters: recentFile is built from home, and harness from window, so
// each has to be declared after what it uses. The temporary home also keeps the recent list of one
// test away from the next.
struct EmotionKeyboard : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    testsupport::ScopedTempHome home;
    std::filesystem::path recentFile = home.root() / "raw" / "RecentEmotions.plist";
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<UIView> screen = UIView::create({0, 0, 320, 568});
    std::shared_ptr<Picks> picks = std::make_shared<Picks>();

    EmotionKeyboard() {
        window->makeKeyAndVisible();
        screen->setBackgroundColor(UIColor::rgba(0.93, 0.95, 0.97));
        window->addSubview(screen);
    }
    std::shared_ptr<CVXEmotionSelectView> keyboard() {
        // Each call makes a new keyboard on the same screen and the same file, so a second call
        // shows what a keyboard learns from the file alone. The delegate is set before the
        // keyboard is shown.
        auto made = CVXEmotionSelectView::initWithSuperView(screen, recentFile);
        made->setDelegate(picks);
        made->show();
        return made;
    }
    // The tags of the emotion buttons on the page view, and whether the
    // delete key sits in the last cell.
    static std::vector<int> tags(UIView& page) {
        std::vector<int> out;
        for (const auto& view : page.subviews()) {
            // The delete key is recognised by being the last subview, not by its tag. A page
            // without subviews gives an empty list.
            if (view != page.subviews().back()) {
                out.push_back(static_cast<int>(view->tag()));
            }
        }
        return out;
    }
    static bool deleteKeyLast(UIView& page) {
        if (page.subviews().empty()) {
            return false;
        }
        CGRect f = page.subviews().back()->frame();
        // The page is a grid of 7 columns and 3 rows, 21 cells: twenty emotions and the delete
        // key. The last cell is column 6, row 2, counted from 0.
        double w = page.frame().size.width / 7, h = page.frame().size.height / 3;
        return f == CGRect{6 * w, 2 * h, w, h};
    }
    // The upper end is left out: range(40, 45) gives 40 to 44.
    static std::vector<int> range(int from, int to) {
        std::vector<int> out;
        for (int i = from; i < to; ++i) {
            out.push_back(i);
        }
        return out;
    }
    // The emotion's button on the page (the delete key, last, is none).
    static UIView* emotionButton(UIView& page, int id) {
        const auto& views = page.subviews();
        // Comparing i + 1 with the size leaves out the last view and also holds for an empty page,
        // where size() - 1 would wrap round to a huge number.
        for (size_t i = 0; i + 1 < views.size(); ++i) {
            if (views[i]->tag() == id) {
                return views[i].get();
            }
        }
        return nullptr;
    }
    void tapEmotion(CVXEmotionSelectView& keyboard, int id) {
        // Only the page in front is searched, so a test must scroll to an emotion's page before
        // tapping it.
        auto* button = emotionButton(*keyboard.frontPageView(), id);
        ASSERT_TRUE(button) << id;
        harness.tap(*button);
    }
    std::vector<std::string> fileEntries() {
        // Reads the file itself and not a keyboard's list, so it shows what was really written.
        return CVXEmotionSelectView::readRecentEmotions(recentFile);
    }
};

TEST_F(EmotionKeyboard, PagesOfTwentyAreBuiltAsTheyComeIntoView) {
    auto k = keyboard();
    // The keyboard is 207 high and sits at the bottom of the screen, so its top is at 361.
    EXPECT_EQ(k->frame(), (CGRect{0, 568 - 207, 320, 207}));
    EXPECT_EQ(k->selectMode(), 1u);
    // The table has 45 emotions, so at twenty to a page the third page holds the last five.
    EXPECT_EQ(k->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(k->scrollView()->contentSize().width, 3 * 320);
    EXPECT_EQ(tags(*k->frontPageView()), range(0, 20));
    EXPECT_TRUE(deleteKeyLast(*k->frontPageView()));
    platform::host::HeadlessHost::snapshot(*window, "emotion-keyboard");

    // A drag under way builds the neighbour behind the page...
    k->scrollView()->setContentOffset({10, 0});
    EXPECT_EQ(k->backPageView()->frame().origin.x, 320);
    EXPECT_EQ(tags(*k->backPageView()), range(20, 40));
    // ...and past the middle that page is in front.
    k->scrollView()->setContentOffset({170, 0});
    EXPECT_EQ(k->pageControl()->currentPage(), 1);
    EXPECT_EQ(k->frontPageView()->frame().origin.x, 320);
    EXPECT_EQ(tags(*k->frontPageView()), range(20, 40));
    EXPECT_EQ(tags(*k->backPageView()), range(0, 20));
    k->scrollView()->setContentOffset({0, 0});
    // Swiped page by page to the end and back.
    for (auto [page, ids] :
         {std::pair{1, range(20, 40)}, {2, range(40, 45)}, {1, range(20, 40)}, {0, range(0, 20)}}) {
        SCOPED_TRACE(page);
        harness.scrollTo(*k->scrollView(), {page * 320.0, 0});
        EXPECT_EQ(k->pageControl()->currentPage(), page);
        EXPECT_EQ(k->frontPageView()->frame().origin.x, page * 320.0);
        EXPECT_EQ(tags(*k->frontPageView()), ids);
        EXPECT_TRUE(deleteKeyLast(*k->frontPageView()));
    }
    // A bounce past either end changes no page.
    for (double x : {-40.0, 2 * 320 + 40.0}) {
        // The loop above ended on page 0 and the valid offsets run from 0 to 640. Both -40 and 680
        // lie outside, so the same two views must stay in their roles.
        auto front = k->frontPageView();
        auto back = k->backPageView();
        k->scrollView()->setContentOffset({x, 0});
        EXPECT_EQ(k->frontPageView(), front);
        EXPECT_EQ(k->backPageView(), back);
        EXPECT_EQ(k->backPageView()->frame().origin.x, back->frame().origin.x);
    }
    // The page control jumps at once.
    k->pageControl()->setCurrentPage(2);
    // Setting the page from code is followed by the event a touch would send, since it is the
    // event that the keyboard acts on.
    k->pageControl()->sendActionsForControlEvents(UIControlEvents::ControlEventValueChanged);
    EXPECT_EQ(k->scrollView()->contentOffset().x, 640);
    EXPECT_EQ(tags(*k->frontPageView()), range(40, 45));
}

TEST_F(EmotionKeyboard, RecentPicksAreKeptNewestFirstWithoutRepeats) {
    auto k = keyboard();
    // The second pick of 3 moves it to the front instead of adding it again, so the file ends as
    // 3, 5. The delegate still hears of all three picks.
    for (int id : {3, 5, 3}) {
        tapEmotion(*k, id);
    }
    EXPECT_EQ(fileEntries(), (std::vector<std::string>{"normal:3", "normal:5"}));
    EXPECT_EQ(picks->calls, (std::vector<std::string>{"[害羞]", "[亲亲]", "[害羞]"}));
    // No temporary file is left beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(recentFile.parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u);

    // The 21st distinct pick drops the oldest.
    for (int id = 0; id < 21; ++id) {
        // Emotion 20 is the first one on the second page, so the keyboard has to be scrolled there
        // before it can be tapped.
        if (id == 20) {
            harness.scrollTo(*k->scrollView(), {320, 0});
        }
        tapEmotion(*k, id);
    }
    auto entries = fileEntries();
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries.front(), "normal:20");
    EXPECT_EQ(entries.back(), "normal:1");

    // Picking on the recent page keeps its order until the tab is chosen again.
    harness.tap(*k->recentTabButton());
    EXPECT_EQ(k->selectMode(), 0u);
    EXPECT_EQ(k->pageControl()->numberOfPages(), 0);
    auto shown = tags(*k->frontPageView());
    EXPECT_EQ(shown.front(), 20);
    // Emotion 7 is among the twenty kept, so it has a button on the recent page. The file is
    // reordered at once, while the buttons stay where they are.
    tapEmotion(*k, 7);
    EXPECT_EQ(fileEntries().front(), "normal:7");
    EXPECT_EQ(tags(*k->frontPageView()), shown);
    harness.tap(*k->recentTabButton());
    EXPECT_EQ(tags(*k->frontPageView()).front(), 7);
    EXPECT_TRUE(deleteKeyLast(*k->frontPageView()));
    platform::host::HeadlessHost::snapshot(*window, "emotion-keyboard-recent");

    // Another keyboard reads the file anew.
    auto next = keyboard();
    EXPECT_EQ(next->recentEmotions(), fileEntries());
}

TEST_F(EmotionKeyboard, ABrokenRecentFileReadsAsEmpty) {
    // In order: no property list at all, a dictionary where an array is expected, an entry whose
    // number is not one, an entry that is not a string, a negative number, and one too large.
    // Several hold a valid normal:1 as well, so a single malformed entry empties the whole list.
    const std::string files[] = {
        "not a property list",
        R"(<plist version="1.0"><dict><key>a</key><string>normal:1</string></dict></plist>)",
        R"(<plist version="1.0"><array><string>normal:1</string><string>normal:x</string></array></plist>)",
        R"(<plist version="1.0"><array><string>normal:1</string><integer>2</integer></array></plist>)",
        R"(<plist version="1.0"><array><string>normal:-3</string></array></plist>)",
        R"(<plist version="1.0"><array><string>normal:99999999999999</string></array></plist>)",
    };
    for (const auto& content : files) {
        SCOPED_TRACE(content);
        // The folder has to exist before the file can be opened. The stream is a temporary, so the
        // file is closed at the end of its statement, before the keyboard reads it.
        std::filesystem::create_directories(recentFile.parent_path());
        std::ofstream(recentFile, std::ios::trunc) << content;
        auto k = keyboard();
        EXPECT_TRUE(k->recentEmotions().empty());
        harness.tap(*k->recentTabButton());
        // Only the delete key.
        EXPECT_EQ(k->frontPageView()->subviews().size(), 1u);
        EXPECT_TRUE(deleteKeyLast(*k->frontPageView()));
        // Taken off the screen so that the taps of the next round reach the new keyboard and not
        // this one.
        k->removeFromSuperview();
    }
    // Entries of another kind, or of an emotion the table no longer has, leave
    // their cells empty.
    std::ofstream(recentFile, std::ios::trunc)
        << R"(<plist version="1.0"><array><string>normal:2</string><string>gif:1</string>)"
        << R"(<string>normal:300</string><string>normal:4</string></array></plist>)";
    auto k = keyboard();
    harness.tap(*k->recentTabButton());
    // Well-formed entries that can't be shown do not empty the list, unlike the malformed ones
    // above.
    EXPECT_EQ(tags(*k->frontPageView()), (std::vector<int>{2, 4}));
    // normal:4 is the fourth entry, index 3, and keeps that cell: its left edge is at three
    // sevenths of 320, not moved up to fill the gaps.
    EXPECT_EQ(emotionButton(*k->frontPageView(), 4)->frame().origin.x, 3 * 320 / 7.0);
}

TEST_F(EmotionKeyboard, KeysReachOnlyADelegateThatAnswers) {
    auto k = keyboard();
    // The second round presses the same three keys with answers() returning false, so the calls
    // must still be those of the first round.
    for (bool answering : {true, false}) {
        picks->answering = answering;
        tapEmotion(*k, 0);
        harness.tap(*k->frontPageView()->subviews().back());
        harness.tap(*k->sendTabButton());
    }
    EXPECT_EQ(picks->calls, (std::vector<std::string>{"[微笑]", "delete", "send"}));
    // The pick is remembered either way.
    EXPECT_EQ(fileEntries(), (std::vector<std::string>{"normal:0"}));
}

TEST_F(EmotionKeyboard, ShowingAndHidingAnnounceTheKeyboardFrameOnce) {
    auto k = keyboard();
    // The test starts from a hidden keyboard, just below the screen. This is done before the
    // observer is added, so it can't count as a notice.
    k->hide();
    EXPECT_EQ(k->frame(), (CGRect{0, 568, 320, 207}));
    std::vector<CVXValue> notices;
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        UIKeyboardWillChangeFrameNotification,
        [&](const platform::foundation::Notification& n) { notices.push_back(n.userInfo); });
    k->showWithKeyboardNotification();
    // The second call finds the keyboard already on its way up and must not announce the same move
    // again.
    k->showWithKeyboardNotification();
    // The move takes 0.25, so after 0.3 it is over and the frame has reached its end.
    harness.advance(0.3);
    ASSERT_EQ(notices.size(), 1u);
    const CVXValue& info = notices[0];
    EXPECT_EQ(platform::uikit::rectFromValue(info[UIKeyboardFrameBeginUserInfoKey]),
              (CGRect{0, 568, 320, 207}));
    // The end frame is the resting place, 568 minus 207, which the notice gives before the
    // keyboard gets there.
    EXPECT_EQ(platform::uikit::rectFromValue(info[UIKeyboardFrameEndUserInfoKey]),
              (CGRect{0, 361, 320, 207}));
    EXPECT_EQ(info[UIKeyboardAnimationCurveUserInfoKey].toInt64(), 7);
    EXPECT_DOUBLE_EQ(info[UIKeyboardAnimationDurationUserInfoKey].toDouble(), 0.25);
    EXPECT_EQ(k->frame(), (CGRect{0, 361, 320, 207}));
    k->hideWithKeyboardNotification();
    k->hideWithKeyboardNotification();
    harness.advance(0.3);
    // One notice for showing and one for hiding, although each was asked for twice.
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_EQ(k->frame(), (CGRect{0, 568, 320, 207}));
    // The observer writes into a local vector, so it has to go before the test returns.
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
