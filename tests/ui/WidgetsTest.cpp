// The shared widgets as a finger meets them: the action sheet's rows, tags
// and ways of closing, the menu label's copy and resend, the badge's text
// and width, and the graphic provider's tokens with Chinese text around.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Utf16.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestSupport.h"
#include "ui/widgets/CVXBadgeLabel.h"
#include "ui/widgets/CVXCustomActionSheet.h"
#include "ui/widgets/CVXGraphicProvider.h"
#include "ui/widgets/CVXMenuLabel.h"
#include "ui/widgets/CVXTranslucentView.h"

namespace {

using platform::uikit::Harness;

// Keeps the reported indexes in order of arrival, so an empty or unchanged list proves that no
// choice was made.
struct Chosen : CVXCustomActionSheetDelegate {
    std::vector<long> indexes;
    void customActionSheet(CVXCustomActionSheet&, long index) override { indexes.push_back(index); }
};

// Members are built in the order written: the virtual clock is in place before the window, and the
// harness needs the window. The positions the tests expect, such as 568 minus the board's height,
// come from this window's 320 by 568.
struct Widgets : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<Chosen> chosen = std::make_shared<Chosen>();
    Widgets() {
        window->makeKeyAndVisible();
        auto screen = UIView::create(window->bounds());
        screen->setBackgroundColor(UIColor::rgba(0.2, 0.4, 0.6));
        window->addSubview(screen);
    }
    // The cast is unchecked, so it relies on the board holding nothing but buttons; at() throws
    // when i is out of range. With a title, row 0 is the title and the names start at row 1.
    UIButton* row(CVXCustomActionSheet& sheet, size_t i) {
        return static_cast<UIButton*>(sheet.boardView()->subviews().at(i).get());
    }
};

// With n rows the last one starts at 50 * (n - 1) + 4 and the board is 50 * n + 2 high. Three rows
// give 104 and 152: the second row ends at 98, six points above the last, and the last row's 48
// points end exactly at the board's edge. A single row gives 4 and 52.
TEST_F(Widgets, ActionSheetRowsSitFiftyApartWithTheLastSixBelowItsGap) {
    struct Case {
        std::optional<std::string> title;
        std::vector<std::string> names;
        double boardHeight;
        std::vector<double> rowY;
        std::vector<int64_t> tags;
    };
    // Tags count the names from 0 whether or not there is a title. The title row takes -1, so it
    // moves the names down a row without changing their indexes.
    const Case cases[] = {
        {std::nullopt, {"取消"}, 52, {4}, {0}},
        {std::nullopt, {"拍照", "相册", "取消"}, 152, {0, 50, 104}, {0, 1, 2}},
        {"更换头像", {"拍照", "取消"}, 152, {0, 50, 104}, {-1, 0, 1}},
    };
    for (const auto& c : cases) {
        auto sheet = CVXCustomActionSheet::create(chosen, c.title, c.names);
        SCOPED_TRACE(c.names.size());
        EXPECT_EQ(sheet->frame(), window->bounds());
        EXPECT_EQ(sheet->boardView()->frame().size.height, c.boardHeight);
        ASSERT_EQ(sheet->boardView()->subviews().size(), c.rowY.size());
        for (size_t i = 0; i < c.rowY.size(); ++i) {
            EXPECT_EQ(row(*sheet, i)->frame(), CGRect(0, c.rowY[i], 320, 48));
            EXPECT_EQ(row(*sheet, i)->tag(), c.tags[i]);
        }
        sheet->showCustomActionSheet();
        EXPECT_EQ(sheet->superview(), window.get());
        // No time has passed since the call, so this reads where the slide will end: 568 - 152 =
        // 416 puts the board's lower edge on the window's.
        EXPECT_EQ(sheet->boardView()->frame().origin.y, 568 - c.boardHeight);
        sheet->hideCustomActionSheet();
        // Lets the sheet slide out and leave before the next case puts its own into the same
        // window.
        harness.advance(0.3);
    }
}

TEST_F(Widgets, ActionSheetTitleRowIsGreyAndUntouchable) {
    auto sheet = CVXCustomActionSheet::create(chosen, "更换头像", {"拍照", "取消"});
    sheet->showCustomActionSheet();
    platform::host::HeadlessHost::snapshot(*window, "action-sheet");
    EXPECT_EQ(row(*sheet, 0)->currentTitle(), "更换头像");
    EXPECT_FALSE(row(*sheet, 0)->isUserInteractionEnabled());
    EXPECT_EQ(row(*sheet, 0)->titleLabel().font().pointSize(), 13);
    EXPECT_EQ(row(*sheet, 1)->titleLabel().font().pointSize(), 18);
    harness.tap(*row(*sheet, 0));
    // Longer than the 0.3 s in which a closing sheet is gone, so a close begun by the tap would
    // show here.
    harness.advance(0.5);
    EXPECT_EQ(sheet->superview(), window.get()) << "a tap on the title keeps the sheet";
    EXPECT_TRUE(chosen->indexes.empty());
}

TEST_F(Widgets, ActionSheetClosesOnARowOutsideTheBoardAndOnTheHideNotices) {
    // A row: the delegate hears the name's index; the sheet slides away and goes.
    auto sheet = CVXCustomActionSheet::create(chosen, "更换头像", {"拍照", "相册", "取消"});
    sheet->showCustomActionSheet();
    // Row 2 is the second name, because the title holds row 0; the delegate therefore hears 1.
    harness.tap(*row(*sheet, 2));
    EXPECT_EQ(chosen->indexes, std::vector<long>{1});
    EXPECT_EQ(sheet->boardView()->frame().origin.y, 568);
    EXPECT_EQ(sheet->superview(), window.get()) << "removed only when the slide ends";
    harness.advance(0.3);
    EXPECT_EQ(sheet->superview(), nullptr);

    // Outside the board: closes without a choice.
    sheet->showCustomActionSheet();
    // Four rows make a board 202 high whose top is at 366, so a point at y = 100 is well above it.
    harness.tapAt({160, 100});
    harness.advance(0.3);
    EXPECT_EQ(sheet->superview(), nullptr);
    EXPECT_EQ(chosen->indexes, std::vector<long>{1});

    // Both notices close it, from another thread too, and stop being heard.
    for (const char* name : {"note.hide.maskviews", "note.hide.maskview.actionsheet"}) {
        sheet->showCustomActionSheet();
        std::thread([name] {
            // The poster has finished before the main loop is pumped, so the sheet may be closed
            // either during the post or by work left for the main queue.
            platform::foundation::NotificationCenter::defaultCenter().post(name);
        }).join();
        EXPECT_TRUE(harness.pumpUntil([&] { return sheet->superview() == nullptr; }, 1)) << name;
    }
    EXPECT_EQ(chosen->indexes, std::vector<long>{1});

    // A sheet that has gone is not shown again by a late notice.
    platform::foundation::NotificationCenter::defaultCenter().post("note.hide.maskviews");
    harness.advance(0.5);
    EXPECT_EQ(sheet->superview(), nullptr);
}

TEST_F(Widgets, MenuLabelCopiesItsTextAndAsksForAResend) {
    auto label = CVXMenuLabel::create({20, 100, 200, 30});
    label->setText("船上见 See you on board");
    window->addSubview(label);
    harness.longPress(*label);
    auto& menu = platform::uikit::MenuController::sharedMenuController();
    EXPECT_TRUE(label->isFirstResponder());
    EXPECT_EQ(menu.visibleTitles(), std::vector<std::string>{"复制"});
    EXPECT_TRUE(harness.pressMenuItem("复制"));
    EXPECT_EQ(platform::uikit::Pasteboard::generalPasteboard().string(),
              std::optional<std::string>("船上见 See you on board"));

    // Both actions are accepted although the menu above offered copy alone, so this answer doesn't
    // decide what the menu lists.
    EXPECT_TRUE(label->canPerformAction("resendLink:", nullptr));
    EXPECT_TRUE(label->canPerformAction("forwardLink:", nullptr));
    EXPECT_FALSE(label->canPerformAction("paste:", nullptr));
    std::shared_ptr<CVXObject> resent;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserver(CVXMenuLabelResendNotification,
                                    [&](const auto& note) { resent = note.object.object(); });
    // The notification must be delivered during this call: the observer goes right after it,
    // without the loop being pumped. It also has to go before the test ends, since it writes to a
    // local variable.
    EXPECT_TRUE(label->performAction("resendLink:", nullptr));
    center.removeObserver(token);
    // Compared as CVXObject pointers, because a pointer to a base part can differ from one to the
    // whole label.
    EXPECT_EQ(resent.get(), static_cast<CVXObject*>(label.get()));
    label->resignFirstResponder();
}

TEST_F(Widgets, BadgeShowsShortCountsHidesZeroAndFitsItsText) {
    auto badge = CVXBadgeLabel::create({100, 10, 20, 20});
    badge->setFont(UIFont::systemFontOfSize(13));
    window->addSubview(badge);

    badge->setText("7");
    EXPECT_EQ(badge->alpha(), 1);
    EXPECT_EQ(badge->frame(), CGRect(100, 10, 20, 20)) << "never narrower than high";

    // Three digits are replaced by dots, so text() gives back what is shown and not what was set.
    badge->setText("100");
    EXPECT_EQ(badge->text(), "...");
    double wide = badge->frame().size.width;
    EXPECT_GT(wide, 20);
    badge->setText("99");
    badge->setText("99");
    EXPECT_EQ(badge->frame().origin.x, 100) << "repeated texts do not move it";
    // The width is the text's own plus 8, but at least the height of 20, which is why "7" stayed
    // square.
    double needed = badge->sizeThatFits({1000, 20}).width + 8;
    EXPECT_DOUBLE_EQ(badge->frame().size.width, std::max(needed, 20.0));

    badge->setText("0");
    // Zero hides the badge through its alpha alone; the text is kept.
    EXPECT_EQ(badge->alpha(), 0);
    EXPECT_EQ(badge->text(), "0");
}

TEST_F(Widgets, GraphicProviderFindsBracketedWordsAmongChineseText) {
    auto provider = CVXGraphicProvider::sharedProvider();
    std::shared_ptr<CVXGraphicProvider> fromThread;
    std::thread([&] { fromThread = CVXGraphicProvider::sharedProvider(); }).join();
    EXPECT_EQ(provider, fromThread);

    auto re = provider->emotionRegularExpression();
    ASSERT_TRUE(re);
    EXPECT_EQ(re, provider->emotionRegularExpression()) << "made once";
    // Empty brackets and words with a space are no tokens, and of doubled brackets just the inner
    // pair counts.
    const std::string text = "今天[晴天]去甲板[sun]，[] [a b] [[moon]]";
    std::vector<std::string> tokens;
    for (auto [at, length] : re->matchesInString(text)) {
        // Positions and lengths must be in bytes for substr. The two characters before the first
        // token take six bytes, so it starts at 6 and is 8 long; counted in UTF-16 units it would
        // be 2 and 4 and cut characters apart.
        tokens.push_back(text.substr(at, length));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"[晴天]", "[sun]", "[moon]"}));

    // Pictures come from the bundle by the bare word, whatever brackets it had.
    auto bundle =
        std::filesystem::temp_directory_path() / ("corvex-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(bundle / "images");
    auto png = testsupport::halves(8, 8)->pngData();
    ASSERT_TRUE(png);
    // The temporary stream closes at the end of this statement, so the picture is fully written
    // before it is looked up.
    std::ofstream(bundle / "images" / "sun.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
    // The bundle path is shared by the whole process, so it is put back below. The checks in
    // between are EXPECTs, which carry on after a failure and so still reach that line.
    std::string previous = platform::foundation::bundlePath();
    platform::foundation::setBundlePath(bundle.string());
    EXPECT_TRUE(provider->emotionImageForKey("[sun]"));
    EXPECT_TRUE(provider->emotionImageForKey("[[sun]]"));
    // Brackets are dropped wherever they stand, also inside the word, which leaves "sun".
    EXPECT_TRUE(provider->emotionImageForKey("[s[u]n]"));
    EXPECT_FALSE(provider->emotionImageForKey("[moon]"));
    EXPECT_FALSE(provider->emotionImageForKey("[]"));
    platform::foundation::setBundlePath(previous);
    std::filesystem::remove_all(bundle);
}

TEST_F(Widgets, TranslucentViewKeepsItsRingWhenTheWidthChangesLater) {
    auto ring = CVXTranslucentView::create({20, 300, 120, 40});
    window->addSubview(ring);
    platform::host::HeadlessHost::snapshot(*window, "translucent-view");
    auto& outer = *ring->subviews().at(0);
    auto& inner = *outer.subviews().at(0);
    EXPECT_EQ(outer.layer().cornerRadius(), 20);
    // Two points off each side of 120 by 40 leave 116 by 36.
    EXPECT_EQ(inner.frame(), CGRect(2, 2, 116, 36));
    ring->setRingWidth(6);
    // A width of 6 applied to the laid-out view would give 108 by 28; the frame stays as it was
    // first built.
    EXPECT_EQ(inner.frame(), CGRect(2, 2, 116, 36));
}

}  // namespace
