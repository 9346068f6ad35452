// The chat table's rows through the row factory: text bubbles (sent,
// received, group, failed) with their menus, fail button, avatars and reuse;
// the time row's texts; the article card's picture and tap; kinds without a
// row; and a picture of a chat with every row kind.
#include <gtest/gtest.h>

#include <fstream>

#include "core/CVXCache.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/host/HeadlessHost.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatMessageArticleCell.h"
#include "ui/chat/CVXChatMessageTextCell.h"
#include "ui/chat/CVXNotificationTimeCell.h"

namespace {

using namespace chatrows;
using platform::uikit::Harness;
namespace pf = platform::foundation;

// Adds a fixed zone and language to the chat table fixture, since the time rows' texts depend on
// both. They are set through free functions rather than on an object, so the destructor has to
// replace them or they would carry over into whatever runs next in the process.
struct ChatRows : ChatTable {
    ChatRows() {
        pf::setTimeZone("Asia/Shanghai");
        pf::setLocale("zh_CN");
    }
    ~ChatRows() override {
        pf::setTimeZone("");
        pf::setLocale("");
    }
};

// Every case is shown alone as row 0 and checked against the cell's own text measurement, so the
// expectations hold whatever the font's metrics. Fixed sizes are pinned only for the empty text: 0
// x 0 gives a 38 x 14 bubble, and a sent one then starts at 320 - 38 - 50 = 232.
TEST_F(ChatRows, TextBubblesTakeTheirSizeFromTheText) {
    const double W = 320;
    struct Case {
        std::shared_ptr<CVXChatMessage> message;
        double bubbleX;  // < 0: from the right, W - width - 50
        double rowExtra;
    };
    // Twelve repeats, numbered 0 to 11, are enough to wrap over several lines, which the width and
    // height bounds below rely on.
    std::string longText;
    for (int i = 0; i < 12; ++i) {
        longText += "海上的第" + std::to_string(i) + "天，阳光很好[微笑] ";
    }
    const Case cases[] = {
        {textMessage("e1", "", false), 50, 39},       {textMessage("e2", "", false, true), 60, 59},
        {textMessage("e3", "", true), -1, 39},        {textMessage("e4", "", true, true), -1, 39},
        {textMessage("l1", longText, false), 50, 39}, {textMessage("l2", longText, true), -1, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message->identifier());
        show({c.message});
        auto cell = cellAt<CVXChatMessageTextCell>(0);
        ASSERT_TRUE(cell);
        CGSize text = CVXChatMessageTextCell::textSizeWithMessage(*c.message);
        CGRect bubble = cell->bubbleImageView()->frame();
        EXPECT_EQ(bubble.size, (CGSize{text.width + 38, text.height + 14}));
        EXPECT_EQ(bubble.origin.x, c.bubbleX < 0 ? W - bubble.size.width - 50 : c.bubbleX);
        EXPECT_EQ(bubble.origin.y, 12.5);
        // The extra 39 is 12.5 above the bubble, the bubble's own 14 around the text and 12.5
        // below it. A received group message has 59, the 20 more making room for the name line.
        EXPECT_EQ(CVXChatMessageTextCell::heightWithMessage(*c.message), text.height + c.rowExtra);
        // The long press in longPressMenu goes to this view, so it has to cover exactly the
        // bubble.
        EXPECT_EQ(cell->foreGroundView()->frame(), bubble);
        if (c.message->content()->summary().empty()) {
            EXPECT_EQ(bubble.size, (CGSize{38, 14}));
        } else {
            // Wrapped at W - 118: the widest bubble is W - 80.
            EXPECT_LE(text.width, W - 118);
            // Wrapped text should nearly fill the 202 points it may use. A line break can leave a
            // little unused, so anything above 182 passes.
            EXPECT_GT(text.width, W - 118 - 20);
            EXPECT_GT(text.height, 100);
        }
        // The avatar's bottom is level with the bubble's, or with the name
        // line under a received group message's bubble.
        EXPECT_EQ(cell->avatarButton()->frame().maxY(),
                  bubble.maxY() + (c.rowExtra == 59 ? 20 : 0));
    }
}

// The size is cached under a key made from the message. The test proves the second call skips
// measuring by watching the shared measuring label, not by timing or counting calls.
TEST_F(ChatRows, TextSizeIsMeasuredOnceAndKeptUnderTheMessage) {
    auto message = textMessage("cached-1", "第一次量[开心]", true);
    CGSize first = CVXChatMessageTextCell::textSizeWithMessage(*message);
    EXPECT_TRUE(CVXCache::defaultCache()
                    .objectForKeyedSubscript(CVXChatMessageTextCell::cacheKeyForMessage(*message))
                    .isList());
    // A marker text: measuring again would have to put the message's text into this label, so
    // finding the marker afterwards shows the size came from the cache.
    CVXChatMessageTextCell::calcSizeLabel().setText("untouched");
    EXPECT_EQ(CVXChatMessageTextCell::textSizeWithMessage(*message), first);
    EXPECT_EQ(CVXChatMessageTextCell::calcSizeLabel().text(), "untouched");
    // Messages without an identifier share no size.
    auto shortText = textMessage("", "短", false);
    auto longText =
        textMessage("", "一条长得多的消息，要折成好几行才放得下，这样高度就不同了", false);
    // Both messages have an empty identifier. If that were used as a common cache key, the long
    // text would get the short one's size back, and these strict comparisons would fail on equal
    // values.
    EXPECT_LT(CVXChatMessageTextCell::textSizeWithMessage(*shortText).height,
              CVXChatMessageTextCell::textSizeWithMessage(*longText).height);
    EXPECT_LT(CVXChatMessageTextCell::textSizeWithMessage(*shortText).width,
              CVXChatMessageTextCell::textSizeWithMessage(*longText).width);
}

// The three rows carry the same body and differ only in direction and status, so a difference in
// menu or fail mark can come from nothing else.
TEST_F(ChatRows, MenusOfferCopyAndResendOnlyForAFailedText) {
    const std::string body = "晚上好[微笑]，甲板见[开心]";
    show({textMessage("ok", body, true),
          textMessage("failed", body, true, false, kCVXMessageStatusUnsent),
          textMessage("in", body, false)});
    // The recording delegate answers only what is listed here; without this entry the resend
    // further down would not be recorded.
    feed->delegate->answered = {kCVXResendActionName};
    for (auto [row, titles, failMark] :
         {std::tuple{0, std::vector<std::string>{"复制"}, false},
          std::tuple{1, std::vector<std::string>{"复制", "重发"}, true},
          std::tuple{2, std::vector<std::string>{"复制"}, false}}) {
        SCOPED_TRACE(row);
        auto cell = cellAt<CVXChatMessageTextCell>(row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(longPressMenu(*cell), titles);
        EXPECT_EQ(cell->sendFailButton()->isHidden(), !failMark);
        if (failMark) {
            CGRect bubble = cell->bubbleImageView()->frame();
            // The mark is 30 x 30 and ends 5 points left of the bubble (35 - 30), with its bottom
            // level with the bubble's.
            EXPECT_EQ(cell->sendFailButton()->frame(),
                      (CGRect{bubble.minX() - 35, bubble.maxY() - 30, 30, 30}));
        }
        // Copying gives the text with its tokens as typed.
        UIPasteboard::generalPasteboard().setString("");
        // The pasteboard is emptied before each copy because all rows have the same body;
        // otherwise row 1 would pass on what row 0 had copied.
        ASSERT_TRUE(harness.pressMenuItem("复制"));
        EXPECT_EQ(UIPasteboard::generalPasteboard().string(), body);
        // Choosing an item must also clear the shared menu controller, or one row's items could
        // still be there when the next row is pressed.
        EXPECT_TRUE(UIMenuController::sharedMenuController().menuItems().empty());
    }
    // The menu's resend goes at once, without asking.
    auto failed = cellAt<CVXChatMessageTextCell>(1);
    longPressMenu(*failed);
    ASSERT_TRUE(harness.pressMenuItem("重发"));
    // This is where the menu differs from the fail button, which puts up a question first.
    EXPECT_EQ(harness.shownAlert(), nullptr);
    ASSERT_EQ(feed->delegate->resent.size(), 1u);
    EXPECT_EQ(feed->delegate->resent[0]->identifier(), "failed");
    // A delegate that does not answer the command gets nothing.
    feed->delegate->answered.clear();
    longPressMenu(*failed);
    // The item is still offered and can be pressed; only the call to the delegate is held back, so
    // the count stays at 1.
    ASSERT_TRUE(harness.pressMenuItem("重发"));
    EXPECT_EQ(feed->delegate->resent.size(), 1u);
}

TEST_F(ChatRows, TheFailButtonAsksBeforeResending) {
    feed->delegate->answered = {kCVXResendActionName};
    show({textMessage("failed", "没发出去", true, false, kCVXMessageStatusUnsent)});
    auto cell = cellAt<CVXChatMessageTextCell>(0);
    ASSERT_TRUE(cell);
    // Cancel comes first so that the counts add up over both passes: 0 after cancelling, then 1
    // after confirming. The other order could not show that cancelling sends nothing.
    for (auto [button, resends] : {std::pair{"取消", 0u}, std::pair{"重发", 1u}}) {
        harness.tap(*cell->sendFailButton());
        auto* alert = harness.shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertMessage(), "重发该消息？");
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "重发"}));
        ASSERT_TRUE(harness.pressAlertButton(button));
        // The count is read only after half a second on the clock, so a resend that followed the
        // alert with a delay would be noticed as well.
        harness.advance(0.5);
        EXPECT_EQ(feed->delegate->resent.size(), resends);
    }
}

// Four rows are tapped in two passes, first with a delegate that answers nothing and then with one
// that answers avatar taps. Of the eight taps only three are recorded, all in the second pass:
// rows 0, 1 and 3.
TEST_F(ChatRows, AvatarTapsNameTheUserWhoWrote) {
    auto publicText = textMessage("p", "公众号消息", false);
    publicText->setIsPublicMessage(true);
    publicText->setPeer("news@ship.local");
    auto unmarked = textMessage("u", "没有标记的消息", false);
    show({textMessage("r", "你好", false), textMessage("g", "大家好", false, true), publicText,
          unmarked});
    for (auto answers : {false, true}) {
        feed->delegate->answered.clear();
        if (answers) {
            feed->delegate->answered.insert(kCVXDidClickAvatarOperation);
        }
        // All four rows have to be on screen at once, because cellAt finds a cell only for a row
        // the table currently shows.
        for (int row = 0; row < 4; ++row) {
            harness.tap(*cellAt<CVXChatMessageTextCell>(row)->avatarButton());
        }
    }
    // A public account's avatar sends nothing; a group message names its member.
    EXPECT_EQ(feed->delegate->avatars,
              (std::vector<std::string>{"lina0001@ship.local", "wang0002@ship.local",
                                        "lina0001@ship.local"}));
    // A message without the outgoing flag is laid out as received.
    EXPECT_EQ(cellAt<CVXChatMessageTextCell>(3)->bubbleImageView()->frame().origin.x, 50);
}

TEST_F(ChatRows, AReusedRowKeepsNothingOfItsLastMessage) {
    // One row tall enough for the screen, so the same cell shows each in turn.
    auto group = textMessage("g", "群里的话", false, true);
    auto single = textMessage("s", "一对一", false);
    show({group});
    auto cell = cellAt<CVXChatMessageTextCell>(0);
    ASSERT_TRUE(cell);
    // The name comes from the fixture's provider, which matches the start of the member's
    // identifier, not the group's peer.
    EXPECT_EQ(cell->nicknameLabel()->text(), "王小明");
    // A group row's bubble ends 32.5 above the row's bottom, so the name line starts 2 points
    // below it, at the same x of 60 as the bubble.
    EXPECT_EQ(cell->nicknameLabel()->frame(),
              (CGRect{60, CVXChatMessageTextCell::heightWithMessage(*group) - 30.5, 200, 24}));
    // The name line is faint and small; the avatar has a light rim.
    EXPECT_EQ(cell->nicknameLabel()->font().pointSize(), 12.5);
    EXPECT_EQ(cell->nicknameLabel()->textColor(), UIColor::white(1, 0.5));
    EXPECT_EQ(cell->avatarButton()->layer().borderWidth(), 1.5);
    EXPECT_EQ(cell->avatarButton()->layer().borderColor(), UIColor::white(1, 0.6));
    show({single});
    auto reused = cellAt<CVXChatMessageTextCell>(0);
    // The checks after this mean something only if it is the very same cell object; a fresh cell
    // would be empty anyway.
    EXPECT_EQ(reused, cell);
    EXPECT_EQ(reused->nicknameLabel()->text(), "");
    // Counts the menu views directly under the cell. Adding one for each message without removing
    // the last would give 2 here.
    size_t menus = 0;
    for (const auto& view : reused->subviews()) {
        menus += dynamic_cast<CVXMenuView*>(view.get()) != nullptr;
    }
    EXPECT_EQ(menus, 1u);
}

// The menu sits in a cell placed straight on the screen, outside the table, so no row setup can
// give it titles. The long press still makes it first responder, but nothing is shown; the
// fixture's destructor gives up the responder afterwards.
TEST_F(ChatRows, AMenuViewWithoutTitlesShowsNothing) {
    auto cell = std::make_shared<CVXChatMessageCell>(UITableViewCellStyle::Default, "x");
    auto menu = CVXMenuView::menuViewWithMenus({}, cell);
    menu->setFrame({10, 10, 100, 40});
    cell->addSubview(menu);
    screen->view()->addSubview(cell);
    menu->addGesture(0, {});
    harness.longPress(*menu, 1.2);
    EXPECT_TRUE(menu->isFirstResponder());
    EXPECT_FALSE(UIMenuController::sharedMenuController().isMenuVisible());
}

// Covers the different ways of having no row: chat content without a cell class, a broadcast, a
// notification of an unregistered type, and a bare base message. The manager is asked directly
// because the feed replaces a null cell with a plain one, which would hide the result.
TEST_F(ChatRows, KindsWithoutARowGetNoCellAndNoHeight) {
    std::vector<std::shared_ptr<CVXMessage>> messages;
    for (CVXFourCC kind : {kCVXContentTypeContactCard, kCVXContentTypeCall, kCVXContentTypeWake}) {
        auto chat = std::make_shared<CVXChatMessage>();
        chat->setContent(CVXMessageContent::contentForType(kind));
        messages.push_back(chat);
    }
    messages.push_back(CVXBroadcastMessage::broadcastForType(CVXMakeFourCC("spet")));
    messages.push_back(CVXNotificationMessage::notificationForType(CVXMakeFourCC("zzzz")));
    messages.push_back(std::make_shared<CVXMessage>());
    for (const auto& message : messages) {
        EXPECT_EQ(feed->manager->cellHeightForMessage(*message), 0);
        EXPECT_EQ(feed->manager->cellForMessage(message, {0, 0}), nullptr);
    }
}

// The providers are shared, but cell classes are registered per table. Making a second manager
// shows that a later table gets its registrations too and that the first one keeps its own.
TEST_F(ChatRows, EveryTableGetsEveryRowClassFromTheSharedProviders) {
    auto second = UITableView::create({0, 0, 320, 300});
    auto manager = CVXMessageCellManager::managerForTableView(second);
    const auto& providers = CVXMessageCellManager::messageTypeProviderMap();
    EXPECT_EQ(providers.size(), 2u);
    EXPECT_EQ(CVXMessageCellManager::messageTypeProviderMap().at(kCVXMessageTypeChat),
              providers.at(kCVXMessageTypeChat));
    // Each row class put itself in its map, under its own name.
    const auto& content = CVXChatCellProvider::contentCellClassMap();
    const auto& notices = CVXNotificationCellProvider::notifyCellClassMap();
    // These stop the test before the at() calls below, which would throw on a missing key.
    ASSERT_TRUE(content.count(kCVXContentTypeText) && content.count(kCVXContentTypeArticle));
    ASSERT_TRUE(notices.count(kCVXNotificationTime));
    EXPECT_EQ(content.at(kCVXContentTypeText).name, "CVXChatMessageTextCell");
    EXPECT_EQ(content.at(kCVXContentTypeArticle).name, "CVXChatMessageArticleCell");
    EXPECT_EQ(notices.at(kCVXNotificationTime).name, "CVXNotificationTimeCell");
    // No row has been shown in either table, so there is nothing to reuse: a cell comes back only
    // if its class was registered under that identifier.
    for (const auto& id :
         {std::string("chat.cell.CVXChatMessageTextCell"), std::string("chat.cell.article"),
          std::string("message.notification.time.cell")}) {
        EXPECT_TRUE(second->dequeueReusableCellWithIdentifier(id)) << id;
        EXPECT_TRUE(table->dequeueReusableCellWithIdentifier(id)) << id;
    }
}

// The wording follows calendar days, not elapsed hours: 14:05 the day before is under 20 hours ago
// and still reads as yesterday. Two days back gives the weekday on 11 March but the full date on 1
// April, because the month has changed.
TEST_F(ChatRows, TimeRowsSayHowLongAgo) {
    // Both arrays hold year, month, day, hour and minute, in the order dateFromComponents takes
    // them.
    struct Case {
        std::array<int, 5> now, date;
        std::string text;
    };
    // Times in Shanghai. 11 March 2027 is a Thursday; 1 April 2027 too.
    const Case cases[] = {
        {{2027, 3, 11, 10, 0}, {2027, 3, 11, 9, 3}, " 09:03"},
        {{2027, 3, 11, 10, 0}, {2027, 3, 10, 14, 5}, "昨天  14:05"},
        {{2027, 3, 11, 10, 0}, {2027, 3, 9, 14, 5}, "星期二 14:05"},
        // The same calendar week, but the month before: the full date.
        {{2027, 4, 1, 10, 0}, {2027, 3, 30, 9, 3}, "27年03月30日 09:03"},
        {{2027, 4, 1, 10, 0}, {2026, 12, 25, 18, 30}, "26年12月25日 18:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::ScopedVirtualClock at;
        auto now = pf::dateFromComponents(c.now[0], c.now[1], c.now[2], c.now[3], c.now[4]);
        // Advancing by the difference makes the clock read exactly the case's time. It must happen
        // before any text is made, since the wording compares the date with now.
        at->advance(now - pf::now());
        auto date = pf::dateFromComponents(c.date[0], c.date[1], c.date[2], c.date[3], c.date[4]);
        // The formatter is checked on its own first, then through the table, so a failure tells
        // wrong wording from a wrongly filled cell.
        EXPECT_EQ(CVXNotificationTimeCell::timeTextForDate(date), c.text);
        show({timeRow(date)});
        auto cell = cellAt<CVXNotificationTimeCell>(0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->timeLabel()->text(), c.text);
        CGRect label = cell->timeLabel()->frame();
        EXPECT_EQ(label.origin.y, 7.5);
        EXPECT_EQ(label.size.height, 20);
        EXPECT_DOUBLE_EQ(label.midX(), 160);
        // The 20-point label has 7.5 above and 7.5 below, which adds up to the row's 35.
        EXPECT_EQ(feed->manager->cellHeightForMessage(*timeRow(date)), 35);
    }
}

// Loading is checked right after the row is shown, before the picture can have arrived: only an
// address that may be fetched starts the load and the spinner. The card's height and texts are the
// same either way.
TEST_F(ChatRows, ArticleCardsLoadOnlyWebPicturesAndReportTheirAddress) {
    testsupport::HttpTestServer server;
    server.server().Get("/cover.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(testsupport::blackPng(60), "image/png");
    });
    server.start();
    struct Case {
        std::string url;
        bool loads;
    };
    // The word null is refused both alone and as the last part of an otherwise valid web address.
    // The empty address and the other schemes start no load either.
    const Case cases[] = {{"null", false},
                          {"http://127.0.0.1/pictures/null", false},
                          {"", false},
                          {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false},
                          {server.url("/cover.png"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto message = articleMessage("a-" + c.url, c.url);
        EXPECT_EQ(feed->manager->cellHeightForMessage(*message), 263);
        show({message});
        auto cell = cellAt<CVXChatMessageArticleCell>(0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLabel()->text(), "今晚甲板上的星空音乐会");
        EXPECT_EQ(cell->bodyLabel()->text(), "阅读全文");
        EXPECT_EQ(cell->pictureView()->isLoadingImage(), c.loads);
        EXPECT_EQ(cell->loadingIndicator()->isAnimating(), c.loads);
        if (c.loads) {
            // The picture comes over a real HTTP connection, so the main queue is run until it
            // arrives, for five seconds at most.
            ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
                [&] { return cell->pictureView()->image() != nullptr; }, std::chrono::seconds(5)));
            EXPECT_FALSE(cell->loadingIndicator()->isAnimating());
        } else {
            // Some time has to pass before a missing picture proves anything, as a load started by
            // mistake would finish later.
            harness.advance(0.5);
            EXPECT_EQ(cell->pictureView()->image(), nullptr);
        }
    }
    // A reused card drops the picture still on its way.
    platform::uikit::URLImageCache::shared().removeAll();
    // The last case has already fetched this address. With the image cache emptied just above, the
    // card has to load it again, which leaves a load under way to cancel.
    auto slow = articleMessage("slow", server.url("/cover.png"));
    show({slow});
    auto cell = cellAt<CVXChatMessageArticleCell>(0);
    ASSERT_TRUE(cell->pictureView()->isLoadingImage());
    cell->prepareForReuse();
    EXPECT_FALSE(cell->pictureView()->isLoadingImage());
    EXPECT_FALSE(cell->loadingIndicator()->isAnimating());
    harness.advance(1);
    // The condition is never true, so this pumps for its full half second and gives a late
    // response the chance to arrive and be ignored.
    harness.pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(cell->pictureView()->image(), nullptr);
}

// Three taps, one report: the first finds a delegate that does not answer, the second one that
// does, and the third no delegate at all.
TEST_F(ChatRows, TappingTheCardReportsTheArticleOnlyToADelegateThatAnswers) {
    show({articleMessage("tap", "null")});
    auto cell = cellAt<CVXChatMessageArticleCell>(0);
    ASSERT_TRUE(cell);
    harness.tap(*cell->bubbleButton());
    feed->delegate->answered = {kCVXDidClickArticleOperation};
    // Anywhere on the card, the picture and the text included.
    harness.tapAt(cell->convertPointToView({150, 200}, window.get()));
    EXPECT_EQ(feed->delegate->articles,
              (std::vector<std::string>{"http://127.0.0.1/h5/article/7"}));
    // The operation stays in the answered set, so it is the missing delegate alone that silences
    // the last tap.
    cell->setDelegate({});
    harness.tap(*cell->bubbleButton());
    EXPECT_EQ(feed->delegate->articles.size(), 1u);
}

// Shows the whole mix in one table, checks a few marks and colours, and takes two snapshots: the
// top of the chat, then its end once the article's picture is there.
TEST_F(ChatRows, PictureOfAChatWithEveryRowKind) {
    // The article's picture comes from the ship's web server.
    testsupport::HttpTestServer server;
    server.server().Get("/sea.png", [](const httplib::Request&, httplib::Response& res) {
        std::ifstream file(pf::bundlePath() + "/images/background@2x.png", std::ios::binary);
        res.set_content(std::string(std::istreambuf_iterator<char>(file), {}), "image/png");
    });
    server.start();
    auto now = pf::now();
    auto failed = textMessage("pf", "信号不好，这条没发出去", true, false, kCVXMessageStatusUnsent);
    // The order matters, as later lines pick rows by index: 1 is received, 2 sent, 4 the group
    // message, 5 the failed one and 7 the article.
    show({timeRow(now - std::chrono::hours(26)),
          textMessage("p1", "早上好[微笑]！今天几点到港？", false),
          textMessage("p2", "十点左右[开心][开船]，别忘了带船卡", true),
          timeRow(now - std::chrono::minutes(5)),
          textMessage("p3", "我在甲板上[太阳][海浪]", false, true), failed,
          textMessage("p4",
                      "Dinner at 7 in the main restaurant, deck 5. 晚餐七点，五层主餐厅，"
                      "穿正装[得意][鼓掌]",
                      false),
          articleMessage("p5", server.url("/sea.png"))});
    // The failed row's mark and the group row's name show.
    auto failedCell = cellAt<CVXChatMessageTextCell>(5);
    ASSERT_TRUE(failedCell);
    EXPECT_FALSE(failedCell->sendFailButton()->isHidden());
    EXPECT_EQ(cellAt<CVXChatMessageTextCell>(4)->nicknameLabel()->text(), "王小明");
    auto bitmap = platform::host::HeadlessHost::render(*window);
    ASSERT_TRUE(bitmap);
    // The received bubble is the blue one, the sent one white.
    auto received = cellAt<CVXChatMessageTextCell>(1)->bubbleImageView();
    auto sent = cellAt<CVXChatMessageTextCell>(2)->bubbleImageView();
    // Takes a point in the view's own coordinates and reads the pixel at the matching place in the
    // window, because the bitmap is of the whole window.
    auto probe = [&](UIView& view, CGPoint p) {
        return bitmap->pixelAtPoint(view.convertPointToView(p, window.get()));
    };
    // The shift drops the pixel's lowest byte and leaves 24 bits of colour to compare. Both probes
    // sit in the bubble's top corner facing the middle of the row.
    EXPECT_EQ(probe(*received, {received->frame().size.width - 6, 5}) >> 8, 0x2E96D2u);
    EXPECT_EQ(probe(*sent, {6, 5}) >> 8, 0xFFFFFFu);
    platform::host::HeadlessHost::snapshot(*window, "chat-rows");
    // Scrolls so that the last row ends at the table's bottom edge. The layout pass after it is
    // needed before the article's cell can be looked up.
    table->setContentOffset({0, table->contentSize().height - table->frame().size.height});
    window->layoutIfNeeded();
    auto article = cellAt<CVXChatMessageArticleCell>(7);
    ASSERT_TRUE(article);
    ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
        [&] { return article->pictureView()->image() != nullptr; }, std::chrono::seconds(5)));
    // Taken only after the picture has arrived, so the snapshot does not depend on how fast the
    // server answered.
    platform::host::HeadlessHost::snapshot(*window, "chat-rows-end");
}

}  // namespace
