// The conversation list without a ship: its coalesced reload on a virtual
// clock, its order, its rows, and the quick menu it opens.
#include <gtest/gtest.h>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "tests/support/TestSupport.h"
#include "ui/chat/CVXConversationCell.h"
#include "ui/chat/CVXConversationListViewController.h"

namespace {

using namespace platform::uikit;
using platform::foundation::NotificationCenter;

// Builds the Messages tab in a window of its own and brings it to its first reload before a test
// body runs. The clock is declared first, so virtual time is in force before the window exists
// and, as members are destroyed in reverse, until after it is released.
struct List : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<CVXConversationListViewController> list;
    List() {
        window->makeKeyAndVisible();
        nav = std::dynamic_pointer_cast<NavigationController>(
            Storyboard::instantiateOrFallback("Message", ""));
        // A failed load or a wrong class leaves `list` null instead of stopping here, since a
        // constructor cannot end a test. That is why tests using the fixture start with
        // ASSERT_TRUE(list).
        list = std::dynamic_pointer_cast<CVXConversationListViewController>(
            nav ? nav->viewControllers().front() : nullptr);
        window->setRootViewController(nav);
        // Half a second of virtual time takes the clock past the 0.3 s wait of the first fill;
        // settled(1) then waits for that reload to arrive. Its answer is dropped, so a test that
        // depends on the first reload has to check the count itself.
        harness.advance(0.5);
        settled(1);
    }
    ~List() override {
        // Runs before any member is released: transitions still under way are ended while the root
        // is on the window, and only then is the root taken off.
        ViewController::finishTransitions();
        window->setRootViewController(nullptr);
    }
    // Waits in real time, the virtual clock standing, for the reloads the
    // merged queue hands to the main queue from a thread of its own.
    bool settled(uint64_t reloads) {
        // The count must match exactly: if one reload too many has already run, the wait can only
        // time out and answer false. Draining inside the condition is what lets a reload handed
        // over during the wait run on this thread. A null list answers false at once.
        return list && testsupport::waitUntil([&] {
                   platform::dispatch::drainMainQueue();
                   return list->reloadCount() == reloads;
               });
    }
    // Waits (in real time, the virtual clock standing) until the list has
    // armed the wait of `n` reload requests the bus handed it.
    bool requested(uint64_t n) {
        return testsupport::waitUntil([&] { return list->reloadRequestCount() >= n; });
    }
};

TEST_F(List, TheMessagesTabOpensOnTheListInANavigationStack) {
    ASSERT_TRUE(list);
    EXPECT_EQ(list->reloadCount(), 1u);  // the first fill, 0.3 s after loading
    EXPECT_EQ(list->segmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_EQ(list->missCallNumberLabel()->alpha(), 0);  // "0" hides the badge
    // The call segment's screen is not built yet: a stand-in, hidden under segment 0.
    ASSERT_TRUE(list->callConversationViewController());
    EXPECT_TRUE(list->callConversationViewController()->view()->isHidden());
}

TEST_F(List, ChangesOneTenthApartGiveOneReloadThreeTenthsAfterTheLast) {
    ASSERT_TRUE(list);
    auto bus = CVXEventBus::sharedInstance();
    uint64_t before = list->reloadCount();
    const char* events[] = {CVXEvent::ConversationChanged, CVXEvent::DescriptorUpdated,
                            CVXEvent::ConversationChanged};
    for (size_t i = 0; i < 3; ++i) {
        bus->publishEvent(events[i], CVXValue::map({{"type", "updated"}}));
        // The first fill is taken as request 1, so the three events bring the count to 2, 3 and 4.
        // Without this wait the clock could move on before an event's wait is armed, and its 0.3 s
        // would then be counted from too late a moment.
        ASSERT_TRUE(requested(2 + i));
        harness.advance(0.1);
    }
    // The events went out at 0, 0.1 and 0.2 s and it is now 0.3 s, so a wait counted from the
    // first event would be due here. An unchanged count shows that later events push the reload
    // back.
    EXPECT_EQ(list->reloadCount(), before);
    harness.advance(0.18);  // 0.28 s after the last
    EXPECT_EQ(list->reloadCount(), before);
    // Due 0.3 s after the last; the merged queue arms its wait on a thread of
    // its own, so a loaded machine may have it armed a little later.
    bool reloaded = false;
    // The first step reaches 0.32 s after the last event, just past the due time, and gets the
    // longest real wait, 2 s. The nine further steps serve only a wait that was armed late; the
    // loop ends at the first reload seen.
    for (int step = 0; step < 10 && !reloaded; ++step) {
        harness.advance(0.04);
        reloaded = testsupport::waitUntil(
            [&] {
                platform::dispatch::drainMainQueue();
                return list->reloadCount() == before + 1;
            },
            std::chrono::milliseconds(step == 0 ? 2000 : 500));
    }
    EXPECT_TRUE(reloaded);
    // Another second of virtual time would bring out a second reload if the three events had left
    // more than one wait pending.
    harness.advance(1);
    EXPECT_EQ(list->reloadCount(), before + 1);
}

TEST(ConversationOrder, PinnedThenAnnouncedThenPublicWhenPinnedThenNewestThenText) {
    using Key = CVXConversationOrderKey;
    // Gives a time that is present even for t(0), which the table sets against an empty optional:
    // the epoch still sorts before no time at all.
    auto t = [](int s) {
        return std::optional<CVXValue::Date>(CVXValue::Date(std::chrono::seconds(s)));
    };
    struct Case {
        const char* why;
        Key first, second;
    };
    // The flags in a key are pinned, announced and public, in that order. In the first seven cases
    // the second key has the earlier text, and often a newer time too, so only the rule named can
    // put the first key ahead. Keep that when adding a case, or it may pass for another reason.
    const Case cases[] = {
        {"pinned before unpinned", {true, false, false, t(1), "b"}, {false, true, true, t(9), "a"}},
        {"announced before muted",
         {false, true, false, t(1), "b"},
         {false, false, false, t(9), "a"}},
        {"announcement decides before kind among pinned",
         {true, true, false, t(1), "b"},
         {true, false, true, t(9), "a"}},
        {"a pinned public account before a newer pinned friend",
         {true, true, true, t(1), "b"},
         {true, true, false, t(9), "a"}},
        {"kind plays no part among unpinned",
         {false, true, false, t(9), "b"},
         {false, true, true, t(1), "a"}},
        {"newer first", {false, false, false, t(5), "z"}, {false, false, false, t(4), "a"}},
        {"a time before none", {false, false, false, t(0), "z"}, {false, false, false, {}, "a"}},
        {"equal times by text", {false, false, false, t(3), "a"}, {false, false, false, t(3), "b"}},
        {"no times by text", {false, false, false, {}, "a"}, {false, false, false, {}, "b"}},
    };
    for (const auto& c : cases) {
        // Each pair is tried both ways and a key against itself, because a sort's comparator has
        // to be a strict order: two keys may not each come before the other, nor a key before
        // itself.
        EXPECT_TRUE(CVXConversationOrderedBefore(c.first, c.second)) << c.why;
        EXPECT_FALSE(CVXConversationOrderedBefore(c.second, c.first)) << c.why;
        EXPECT_FALSE(CVXConversationOrderedBefore(c.first, c.first)) << c.why;
    }
}

TEST(ConversationCell, ShowsTheDraftOrTheLastMessageTheCountAndTheKind) {
    constexpr CVXFourCC user = CVXMakeFourCC("user"), group = CVXMakeFourCC("grop"),
                        pub = CVXMakeFourCC("pubc");
    struct Case {
        CVXFourCC kind;
        std::string last, draft;
        std::string line;
        bool redMark;
        std::string tag;
        double tagAlpha;
        bool isLast;
    };
    const std::string huge(64 * 1024, 'x');
    // A draft of nothing but white space counts as no draft, so "hello" stays; a real draft
    // replaces the message and gets the red mark. Markup has to come through letter for letter.
    const Case cases[] = {
        {user, "hello", "   \n", "hello", false, "", 0, false},
        {user, "hello", "later", "[草稿]later", true, "", 0, true},
        {group, "<b>&amp;</b>", "", "<b>&amp;</b>", false, "群", 1, false},
        {pub, "", "", "", false, "官", 1, false},
        {user, huge, "", huge, false, "", 0, false},
    };
    // One cell serves all the cases, as a table reuses its rows, so every case also checks that
    // the previous one is overwritten: the red mark must go after the draft, and the tag after the
    // public account.
    auto cell = std::make_shared<CVXConversationCell>();
    cell->setFrame({0, 0, 320, CVXConversationCell::kRowHeight});
    for (const auto& c : cases) {
        // Cutting the line to 20 bytes keeps the 64 KiB case from flooding a failure message.
        SCOPED_TRACE(CVXFourCCText(c.kind) + " " + c.line.substr(0, 20));
        auto info =
            CVXConversationInfo::infoWithTarget(CVXInteractionTarget(c.kind, "someone@ship.local"));
        info->setLastMessage(c.last);
        info->setDraftMessage(c.draft);
        info->setUnreadCount(3);
        cell->configureForConversationInfo(info, c.isLast);
        const auto& line = cell->recentMessageLabel().attributedText();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->string(), c.line);
        EXPECT_EQ(line->colorAt(0) == UIColor::redColor(), c.redMark);
        EXPECT_EQ(cell->badgeLabel().text(), "3");
        EXPECT_EQ(cell->typeLabel().alpha(), c.tagAlpha);
        // The tag's text matters only while it can be seen; at alpha 0 a reused cell may still
        // hold the previous one.
        if (c.tagAlpha > 0) {
            EXPECT_EQ(cell->typeLabel().text(), c.tag);
        }
        EXPECT_EQ(cell->lineView().isHidden(), c.isLast);
        EXPECT_EQ(cell->recentMessageLabel().numberOfLines(), 1);
    }
    // A missing record leaves the row as it was.
    cell->configureForConversationInfo(nullptr, false);
    EXPECT_EQ(cell->recentMessageLabel().text(), huge);
}

TEST_F(List, AnUnknownConversationTextOpensNothing) {
    ASSERT_TRUE(list);
    list->selectConversation("0xdeadbeef");
    list->selectConversation("");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(QuickMenu, ItemsFollowTheScreenSize) {
    struct Case {
        CGSize screen;
        size_t item;
        CGPoint at;
    };
    // Positions scale from a 320 by 568 layout, each axis by itself. On 375 by 667, item 0 has x =
    // 198 * 375 / 320 = 232.03125 and y = 80 * 667 / 568 = 93.94366, rounded, hence the tolerance
    // below.
    const Case cases[] = {
        {{320, 568}, 0, {198, 80}},
        {{320, 568}, 1, {145, 200}},
        {{320, 568}, 2, {149, 320}},
        {{320, 568}, 3, {211, 440}},
        {{375, 667}, 0, {232.03125, 93.94366}},
    };
    for (const auto& c : cases) {
        CGPoint p = CVXFloatView::itemOrigin(c.item, c.screen);
        EXPECT_NEAR(p.x, c.at.x, 1e-4) << c.item;
        EXPECT_NEAR(p.y, c.at.y, 1e-4) << c.item;
    }
    double gap =
        CVXFloatView::itemOrigin(1, {375, 667}).y - CVXFloatView::itemOrigin(0, {375, 667}).y;
    // Items are 120 points apart on the base screen, and 120 * 667 / 568 is about 140.92.
    EXPECT_NEAR(gap, 140.9, 0.05);
}

TEST_F(List, TheQuickMenuClosesOnATouchBetweenItemsAndOpensThePickedScreen) {
    ASSERT_TRUE(list);
    auto menu = list->floatView();
    auto open = [&] {
        harness.tap(*list->rightButton());
        harness.advance(0.1);
        return menu->superview() == window.get();
    };
    // Its pictures are read only when it opens.
    EXPECT_FALSE(menu->closeButton()->imageForState(platform::uikit::ControlStateNormal));
    ASSERT_TRUE(open());
    EXPECT_TRUE(menu->closeButton()->imageForState(platform::uikit::ControlStateNormal));
    EXPECT_EQ(list->rightButton()->alpha(), 0);
    for (size_t i = 0; i < CVXFloatView::kItemCount; ++i) {
        // Ties the menu as laid out to itemOrigin, whose numbers the QuickMenu test checks without
        // a window.
        EXPECT_EQ(menu->itemView(i)->frame().origin, CVXFloatView::itemOrigin(i, {320, 568}));
    }
    platform::host::HeadlessHost::snapshot(*window, "main-menu");
    // Between item 1 and item 2: closed, nothing opened.
    harness.tapAt({170, 300});
    harness.advance(0.1);
    EXPECT_EQ(menu->superview(), nullptr);
    EXPECT_EQ(list->rightButton()->alpha(), 1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    ASSERT_TRUE(open());
    // The tap is aimed at the item's first subview, not at the item view. The raw pointer is good
    // only while that subview stays in the tree.
    auto* item = menu->itemView(2)->subviews().front().get();
    harness.tap(*item);
    harness.advance(1);
    EXPECT_EQ(menu->superview(), nullptr);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    // The add menu, opened by its scene name; its back button returns.
    auto* added = nav->topViewController();
    ASSERT_TRUE(added);
    EXPECT_TRUE(
        platform::uikit::ClassRegistry::isKindOfClass(*added, "CVXAddFriendsViewController"));
    auto back = added->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back && back->customView());
    harness.tap(*back->customView());
    harness.advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// A hide notice closes the menu; shown twice, it still closes once per
// notice, and after closing later notices do nothing.
TEST_F(List, HideNoticesCloseTheMenuOnce) {
    struct Count : CVXFloatViewDelegate {
        int shown = 0, hidden = 0;
        void floatView(CVXFloatView&, size_t) override {}
        void anmationCompletion(bool s) override { ++(s ? shown : hidden); }
    };
    auto count = std::make_shared<Count>();
    // A menu separate from the list's own, so the counts come from this delegate alone.
    auto menu = CVXFloatView::create(window->bounds());
    menu->setDelegate(count);
    window->addSubview(menu);
    menu->showFloatView();
    menu->showFloatView();
    harness.advance(0.1);
    // Each call to showFloatView reports its own completion, even when the menu is already
    // showing.
    EXPECT_EQ(count->shown, 2);
    NotificationCenter::defaultCenter().post("note.hide.maskview.addfriend");
    harness.advance(0.1);
    EXPECT_EQ(count->hidden, 1);
    NotificationCenter::defaultCenter().post("note.hide.maskviews");
    harness.advance(0.1);
    EXPECT_EQ(count->hidden, 1);
    menu->removeFromSuperview();
}

}  // namespace
