// The chat screen without a ship: one account's real record store and
// archiver, a message channel that keeps what it is asked to send, and the
// screen in a navigation stack on a virtual clock. Also its parts alone: the
// input bar, the more panel, the recording overlay and the paste box.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <fstream>
#include <mutex>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXCache.h"
#include "core/CVXEvents.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/conversations/CVXConversation.h"
#include "modules/CVXFileManager.h"
#include "modules/friends/CVXFriend.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressOverlay.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/TempHome.h"
#include "ui/chat/CVXChatMessageAudioCell.h"
#include "ui/chat/CVXChatMessageTextCell.h"
#include "ui/chat/CVXConversationDetailViewController.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXPlaceholderViewController.h"

namespace {

using namespace platform::uikit;
using messagingtest::textMessage;
using platform::graphics::Image;

// The conversation kinds these tests pass about. The tables below fix what a kind changes: a
// public account has no input bar, a group has no visible call button, and the more panel holds
// different buttons for the three.
constexpr CVXFourCC kUser = CVXMakeFourCC("user");
constexpr CVXFourCC kGroup = CVXMakeFourCC("grop");
constexpr CVXFourCC kPublic = CVXMakeFourCC("pubc");
const std::string kBob = "bob@ship.local";

// Reads the real system clock, not the virtual one the fixtures install, so advancing the harness
// does not age a message. The time is cut to the resolution of CVXValue::Date before the minutes
// are taken off; minutesAgo(0) is the present moment.
CVXValue::Date minutesAgo(int minutes) {
    return std::chrono::time_point_cast<CVXValue::Date::duration>(
               std::chrono::system_clock::now()) -
           std::chrono::minutes(minutes);
}

// Fixture for the whole screen. Members are built in the order written and destroyed in reverse,
// so the temporary home and the virtual clock exist before the account, the window and the
// controllers, and outlast them. Moving home or clock further down would break that.
struct ChatScreen : ::testing::Test {
    testsupport::ScopedTempHome home;
    testsupport::ScopedVirtualClock clock;
    // Shared with the account below. A test plays the other side by calling deliver() on it and
    // reads what the screen sent from sent().
    std::shared_ptr<messagingtest::FakeMessageChannel> channel =
        std::make_shared<messagingtest::FakeMessageChannel>();
    messagingtest::Account account{channel};
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<CVXConversationDetailViewController> chat;

    ChatScreen() {
        // The current network info is one static setting for the whole process, not part of this
        // fixture, so the destructor has to set it back to null or the next test would inherit it.
        platform::net::NetworkInfo::setCurrent(
            std::make_shared<platform::net::FixedNetworkInfo>("Corvex", true));
        auto files = std::make_shared<CVXIOSResourceStorager>();
        // EXPECT and not ASSERT: a fatal assertion returns from its function with a value-less
        // return that googletest does not support in a constructor, so a failure here is recorded
        // and the set-up goes on.
        EXPECT_TRUE(files->setStoragerIdentifier("alice"));
        // The storage goes into the infrastructure before the file manager is added, so the
        // manager is handed an infrastructure that already has its files.
        account.infrastructure->files = files;
        account.provider->add<CVXFileManager>("CVXFileManager", account.infrastructure);
        window->makeKeyAndVisible();
        nav =
            NavigationController::withRoot(std::make_shared<CVXPlaceholderViewController>("消息"));
        window->setRootViewController(nav);
    }
    // Runs while the members still exist, which is why the teardown is written out. The first
    // responder is global and is given up first; then running transitions end and the window drops
    // its controllers. The last second of virtual time lets timers still waiting fire while the
    // window and harness are there to receive them.
    ~ChatScreen() override {
        if (auto* first = Responder::firstResponder()) {
            first->resignFirstResponder();
        }
        ViewController::finishTransitions();
        window->setRootViewController(nullptr);
        harness.advance(1);
        platform::net::NetworkInfo::setCurrent(nullptr);
    }
    // Stores `count` texts with bob, three minutes apart, the newest a minute ago.
    void storeTexts(int count, const std::string& peer = kBob) {
        for (int i = 0; i < count; ++i) {
            // With a count of 3 the ages are 1 + 3 * 2 = 7, then 4, then 1 minute, so m0 is the
            // oldest and a higher number is newer. Numbering starts at m0 on each call; a second
            // call in the same test would use the same identifiers again, even for another peer.
            auto m = textMessage("m" + std::to_string(i), peer, minutesAgo(1 + 3 * (count - 1 - i)),
                                 "text " + std::to_string(i));
            // A failed ASSERT leaves this helper but not the test that called it; the test then
            // runs on with fewer messages stored.
            ASSERT_FALSE(
                account.store->storeObject(m, m->identifier(), kCVXRecordTypeMessage).isError());
        }
    }
    std::shared_ptr<CVXConversation> conversationWith(CVXFourCC kind, const std::string& peer) {
        // The owner passed is an empty weak pointer, so locking it gives null: the conversation
        // stands alone here, without an object that keeps a list of conversations.
        return std::make_shared<CVXConversation>(
            CVXConversationInfo::infoWithTarget(CVXInteractionTarget(kind, peer)),
            account.infrastructure, account.provider, std::weak_ptr<CVXConversationOwner>());
    }
    void open(CVXFourCC kind = kUser, const std::string& peer = kBob) {
        // Makes a new controller on each call, so nothing a former screen held in memory can carry
        // over; tests that reopen a chat count on this to show that a state came from storage. The
        // old controller stays in the navigation stack unless the test popped it first.
        chat = std::make_shared<CVXConversationDetailViewController>();
        // The provider and the conversation are set before the push, so the screen has both by the
        // time it appears.
        chat->setManagerProvider(account.provider);
        chat->setConversation(conversationWith(kind, peer));
        nav->pushViewController(chat, false);
        // The push is unanimated, but its transition is still finished explicitly; the half second
        // of virtual time after it then lets the layouts and timers of a fresh screen run before a
        // test looks at it.
        ViewController::finishTransitions();
        harness.advance(0.5);
    }
    // Runs the main queue in real time (the clock standing) until `done`.
    bool settle(const std::function<bool()>& done) {
        // The queue is drained before the condition is asked, on the same thread, so the condition
        // sees the results of whatever was queued. It may be called many times and must bear
        // repeating. Virtual timers do not fire here; a step that needs them must call
        // harness.advance() as well. The result tells whether the condition came true, so callers
        // assert it.
        return testsupport::waitUntil([&] {
            platform::dispatch::drainMainQueue();
            return done();
        });
    }
    // The first shown row of a kind, or null.
    template <class Cell>
    std::shared_ptr<Cell> shownRow() {
        // Pending row changes are laid out first, or the visible cells could be those of an
        // earlier state. A row scrolled out of view is not found, even when its message is in the
        // history.
        chat->view()->layoutIfNeeded();
        for (const auto& cell : chat->historyTableView().visibleCells()) {
            if (auto typed = std::dynamic_pointer_cast<Cell>(cell)) {
                return typed;
            }
        }
        return nullptr;
    }
    // Every row has the height a fresh measure of its message gives.
    void expectFreshHeights() {
        auto& table = chat->historyTableView();
        // Emptying the shared cache forces cellHeightForMessage() to measure again instead of
        // handing back a remembered number; without it the comparison could be between two copies
        // of one stale height. It also refills the cache, so checks on what the cache lacks must
        // come before a call to this helper.
        CVXCache::defaultCache().removeAllObjects();
        // Fatal, because the loop below uses one index for both the table's rows and the messages.
        ASSERT_EQ(size_t(table.numberOfRowsInSection(0)), chat->messageHistories().size());
        for (size_t row = 0; row < chat->messageHistories().size(); ++row) {
            EXPECT_DOUBLE_EQ(
                table.rectForRowAtIndexPath(NSIndexPath::forRow(int(row), 0)).size.height,
                table.cellManager()->cellHeightForMessage(*chat->messageHistories()[row]))
                << "row " << row;
        }
    }
    // The texts of the rows, in order ("" for a time row).
    std::vector<std::string> rowTexts() const {
        std::vector<std::string> texts;
        for (const auto& row : chat->messageHistories()) {
            // The result has one entry per row, so its indexes match messageHistories(). Rows of
            // pictures or voice give an empty string as well, since their content is not a text.
            auto m = std::dynamic_pointer_cast<CVXChatMessage>(row);
            auto text = m ? std::dynamic_pointer_cast<CVXTextContent>(m->content()) : nullptr;
            texts.push_back(text ? text->body() : "");
        }
        return texts;
    }
    std::vector<std::string> sentTexts() {
        std::vector<std::string> texts;
        for (const auto& m : channel->sent()) {
            auto chatMessage = std::dynamic_pointer_cast<CVXChatMessage>(m);
            auto text = chatMessage
                            ? std::dynamic_pointer_cast<CVXTextContent>(chatMessage->content())
                            : nullptr;
            // Unlike rowTexts(), messages without text content are left out here, so positions in
            // the result need not match positions in channel->sent().
            if (text) {
                texts.push_back(text->body());
            }
        }
        return texts;
    }
};

TEST_F(ChatScreen, PullsOlderPagesAboveWithTheTopRowKeptUntilAPageComesShort) {
    // 65 messages make pages of 30, 30 and 5: texts 35 to 64 on opening, 5 to 34 with the first
    // pull and 0 to 4 with the second. As each has a time row, the table goes from 60 to 120 to
    // 130 rows.
    storeTexts(65);
    open();
    auto& table = chat->historyTableView();
    // The newest page of 30, each with its time row (3 minutes apart), at the bottom.
    EXPECT_EQ(rowTexts().size(), 60u);
    EXPECT_EQ(rowTexts().back(), "text 64");
    // The lower edge of the visible part meets the end of the content, which is what being
    // scrolled to the bottom means in numbers. One point is allowed for rounding.
    EXPECT_NEAR(table.contentOffset().y + table.bounds().size.height, table.contentSize().height,
                1);

    // Puts the table at rest at its top, just short of a pull, and picks the row 70 points below
    // the visible edge. It returns the message itself and not its index, because rows inserted
    // above shift the indexes, along with the row's distance from the top edge. Both parts are
    // empty when no row lies there.
    auto topRowOnScreen = [&] {
        table.setContentOffset({0, -CVXConversationDetailViewController::kTopInset});
        auto ip = table.indexPathForRowAtPoint({10, table.contentOffset().y + 70});
        return ip ? std::make_pair(
                        chat->messageHistories()[size_t(ip->row)],
                        table.rectForRowAtIndexPath(*ip).origin.y - table.contentOffset().y)
                  : std::make_pair(std::shared_ptr<CVXMessage>(), 0.0);
    };
    auto [before, placeBefore] = topRowOnScreen();
    ASSERT_TRUE(before);
    // A pull past the top brings the next 30 (with their time rows) above.
    table.setContentOffset({0, -CVXConversationDetailViewController::kTopInset - 2});
    // The 60 rows shown before plus 30 messages with 30 time rows. The page was full, so older
    // messages may remain and paging stays open.
    EXPECT_EQ(rowTexts().size(), 120u);
    EXPECT_FALSE(chat->isFetchedLastMessage());
    // Finds the row again by comparing pointers. This works as long as a pull keeps the message
    // objects already loaded and inserts the new ones before them.
    size_t at = 0;
    while (at < chat->messageHistories().size() && chat->messageHistories()[at] != before) {
        ++at;
    }
    ASSERT_LT(at, chat->messageHistories().size());
    // The 2 is the pull itself: the offset was moved 2 points further up, so content that has not
    // moved within the table appears 2 points lower on the screen. Had the offset not been
    // corrected for the inserted rows, the difference would be the height of the whole new page.
    EXPECT_NEAR(table.rectForRowAtIndexPath(NSIndexPath::forRow(int(at), 0)).origin.y -
                    table.contentOffset().y,
                placeBefore + 2, 0.5)
        << "the row looked at stays where it was";
    // Every row, pulled or shown before, has the height a fresh measure gives.
    std::vector<double> heights;
    for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
        heights.push_back(table.rectForRowAtIndexPath(NSIndexPath::forRow(row, 0)).size.height);
    }
    // The heights gathered so far came from inserting rows into a loaded table. A full reload asks
    // for them again, and the two must agree row by row.
    table.reloadData();
    for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
        EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(NSIndexPath::forRow(row, 0)).size.height,
                         heights[size_t(row)])
            << "row " << row;
    }
    // The last 5 come short of a page: paging ends for good. The pull
    // measures only the rows it brings, whatever the shared cache dropped.
    const auto newest = chat->messageHistories().back();
    // The empty cache serves as a probe. Measuring a text row stores its height under the
    // message's key, so if the newest message's key is still missing after the pull, that row was
    // left alone.
    CVXCache::defaultCache().removeAllObjects();
    table.setContentOffset({0, -CVXConversationDetailViewController::kTopInset - 2});
    // The 120 rows plus 5 messages and their 5 time rows. Five is less than the page size of 30,
    // which is how the screen learns that nothing older exists.
    EXPECT_EQ(rowTexts().size(), 130u);
    EXPECT_TRUE(chat->isFetchedLastMessage());
    EXPECT_TRUE(CVXCache::defaultCache()
                    .objectForKeyedSubscript(CVXChatMessageTextCell::cacheKeyForMessage(*newest))
                    .isNull())
        << "a row shown before the pull was measured again";
    // Has to follow the cache check above, since it clears and refills the cache itself.
    expectFreshHeights();
    // The offset first leaves the top and then passes it again, so this is a new pull and not the
    // former one continued. With paging ended it must add nothing.
    table.setContentOffset({0, 0});
    table.setContentOffset({0, -CVXConversationDetailViewController::kTopInset - 2});
    EXPECT_EQ(rowTexts().size(), 130u);
    // Row 0 is the time row of the oldest message, so its text stands at index 1.
    EXPECT_EQ(rowTexts()[1], "text 0");
    platform::host::HeadlessHost::snapshot(*window, "chat-user");

    // An arriving message is measured alone: the rows loaded before keep
    // their heights whatever the shared cache dropped.
    const auto oldest = chat->messageHistories()[1];
    CVXCache::defaultCache().removeAllObjects();
    channel->deliver(textMessage("late-1", kBob, minutesAgo(0), "late"));
    // A delivered message does not reach the table within deliver(); it comes through queued work,
    // so the main queue has to be run before the rows are looked at.
    ASSERT_TRUE(settle([&] { return rowTexts().back() == "late"; }));
    EXPECT_TRUE(CVXCache::defaultCache()
                    .objectForKeyedSubscript(CVXChatMessageTextCell::cacheKeyForMessage(*oldest))
                    .isNull())
        << "a row loaded before the message came was measured again";
    // Again after the cache check, for the same reason: this call would fill in the key that has
    // to be missing.
    expectFreshHeights();
}

TEST_F(ChatScreen, AnEmptyChatShowsNoRowsAndItsFirstPullEndsPaging) {
    open();
    auto& table = chat->historyTableView();
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    // There is no last row to scroll to. Nothing is asserted for this line; the test passes it if
    // the call returns normally with zero rows.
    table.scrollToBottomWithAnimate(true);
    // Zero older messages also count as a short page, so the first pull is enough to end paging.
    table.setContentOffset({0, -CVXConversationDetailViewController::kTopInset - 2});
    EXPECT_TRUE(chat->isFetchedLastMessage());
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
}

TEST_F(ChatScreen, NineOverscrollsWithinAFifthOfASecondOpenTheKeyboardEightDoNot) {
    // Only bob's chat gets messages; the public account stays empty, and is there to show that a
    // kind without an input bar does not open a keyboard.
    storeTexts(20);
    for (CVXFourCC kind : {kUser, kPublic}) {
        for (int callbacks : {8, 9}) {
            open(kind, kind == kPublic ? "news@ship.local" : kBob);
            auto& table = chat->historyTableView();
            const double bottom = table.contentSize().height - table.bounds().size.height;
            for (int i = 0; i < callbacks; ++i) {
                // The offset alternates between 100 and 101 points past the bottom so that each
                // step is a real change. Nine steps of 0.01 s take 0.09 s, well inside the fifth
                // of a second in which they are counted.
                table.setContentOffset({0, bottom + 100 + (i % 2)});
                harness.advance(0.01);
            }
            // Read before time moves on, and asked of the global first responder, so it covers a
            // focus taken anywhere in the window.
            const bool typing = Responder::firstResponder() != nullptr;
            EXPECT_EQ(typing, kind == kUser && callbacks == 9)
                << CVXFourCCText(kind) << " " << callbacks;
            // Longer than the fifth of a second, so the counting window has run out and the count
            // must be back at 0, after eight overscrolls as after nine.
            harness.advance(0.3);
            EXPECT_EQ(chat->pullRequestCount(), 0);
            // The keyboard of one round must not survive into the next, where the same global
            // first responder is the thing measured.
            if (auto* first = Responder::firstResponder()) {
                first->resignFirstResponder();
            }
            nav->popToRootViewControllerAnimated(false);
            ViewController::finishTransitions();
        }
    }
}

TEST_F(ChatScreen, BlankTextsAreNotSentOthersGoAsTyped) {
    open();
    struct Case {
        const char* text;
        bool sent;
    };
    // Spaces, tabs, the ideographic space U+3000 and the no-break space U+00A0 count as blank, and
    // so does an empty text. A newline does not, so a lone "\n" is sent. What is sent keeps its
    // outer spaces, and markup and entities pass through unescaped.
    const Case cases[] = {{"   ", false},   {"\t \t", false},      {"\u3000\u00a0 ", false},
                          {"", false},      {" hi there ", true},  {"\n", true},
                          {"[微笑]", true}, {"<b>&amp;</b>", true}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(chat->sendText(c.text), c.sent) << c.text;
        if (c.sent) {
            expected.push_back(c.text);
        }
    }
    // Compares the whole list in order, so a blank text that slipped through would show up as an
    // extra entry, even if sendText() had returned false for it.
    EXPECT_EQ(sentTexts(), expected);
    // The return key sends what is typed and empties the bar; with nothing
    // typed it is disabled.
    auto& bar = chat->messageInputView();
    // Focus comes from a real tap, because the harness types into whatever is first responder.
    harness.tap(bar.inputTextView());
    ASSERT_TRUE(bar.inputTextView().isFirstResponder());
    EXPECT_FALSE(bar.inputTextView().isReturnKeyEnabled());
    harness.type("ahoy");
    EXPECT_TRUE(bar.inputTextView().isReturnKeyEnabled());
    harness.pressReturn();
    EXPECT_EQ(sentTexts().back(), "ahoy");
    EXPECT_EQ(bar.inputViewText(), "");
    // Taken after "ahoy" emptied the bar. The second press of return finds no text, so the number
    // of sent messages must stand still.
    const size_t count = sentTexts().size();
    harness.pressReturn();
    EXPECT_EQ(sentTexts().size(), count);
}

TEST_F(ChatScreen, ArrivingMessagesAreAppendedLiveAndTheDraftComesBack) {
    storeTexts(2);
    open();
    const size_t before = rowTexts().size();
    // A body of 65536 bytes, to show that a very long text arrives whole and that its row can be
    // measured.
    auto live = textMessage("live-1", kBob, minutesAgo(0), std::string(65536, 'x'));
    channel->deliver(live);
    // One row is added and not two: the message comes a minute after the last stored one and gets
    // no time row, whereas the stored messages, three minutes apart, each had one.
    ASSERT_TRUE(settle([&] { return rowTexts().size() == before + 1; }));
    EXPECT_EQ(rowTexts().back().size(), 65536u);
    auto other = textMessage("live-2", "carol@ship.local", minutesAgo(0), "not here");
    channel->deliver(other);
    // Sent after carol's message on purpose. Once this later one is in the table, the earlier one
    // has had its turn too, so a total of two new rows shows that carol's was kept out of bob's
    // chat.
    auto third = textMessage("live-3", kBob, minutesAgo(0), "<i>markup</i>");
    channel->deliver(third);
    ASSERT_TRUE(settle([&] { return rowTexts().back() == "<i>markup</i>"; }));
    EXPECT_EQ(rowTexts().size(), before + 2);
    expectFreshHeights();

    // The unsent text is kept on leaving and comes back.
    harness.tap(chat->messageInputView().inputTextView());
    harness.type("half a thought");
    // Leaving the screen is what saves the draft; it is filed in the archiver under the peer's
    // identifier.
    nav->popViewControllerAnimated(false);
    ViewController::finishTransitions();
    EXPECT_EQ(account.archiver->obtainUnsendMessageForKey(kBob), "half a thought");
    // This is a new controller with a new bar, so the text it shows can have come back only
    // through the archiver.
    open();
    EXPECT_EQ(chat->messageInputView().inputViewText(), "half a thought");
}

TEST_F(ChatScreen, ARemovedFriendClosesTheChatDismissingWhatCoversItFirst) {
    for (bool covered : {false, true}) {
        open();
        // A second screen is pushed over the chat, so the stack is root, chat and this one, which
        // makes 3. Closing the chat has to take this one off as well.
        nav->pushViewController(std::make_shared<CVXPlaceholderViewController>("资料"), false);
        ViewController::finishTransitions();
        if (covered) {
            nav->presentViewController(std::make_shared<CVXPlaceholderViewController>("群"), false);
            ViewController::finishTransitions();
        }
        auto bus = CVXEventBus::sharedInstance();
        auto stranger = std::make_shared<CVXFriend>("carol@ship.local", account.infrastructure,
                                                    account.provider);
        auto bob = std::make_shared<CVXFriend>(kBob, account.infrastructure, account.provider);
        // The first of two events that must be ignored: the right type for the wrong friend. The
        // next is the reverse, the right friend with a type other than removed.
        bus->publishEvent(CVXEvent::FriendChanged,
                          CVXValue::map({{"type", "removed"}, {"friend", stranger}}));
        bus->publishEvent(CVXEvent::FriendChanged,
                          CVXValue::map({{"type", "updated"}, {"friend", bob}}));
        harness.advance(0.5);
        EXPECT_EQ(nav->viewControllers().size(), 3u) << "others' and updates change nothing";
        bus->publishEvent(CVXEvent::FriendChanged,
                          CVXValue::map({{"type", "removed"}, {"friend", bob}}));
        // Transitions are finished inside the condition because the virtual clock stands still
        // while it is polled. When something covers the stack, its dismissal has to end before the
        // chat is popped, and this lets one step follow the other.
        ASSERT_TRUE(settle([&] {
            ViewController::finishTransitions();
            return nav->viewControllers().size() == 1;
        }));
        EXPECT_EQ(nav->presentedViewController(), nullptr) << covered;
    }
}

// The application's window goes (at exit) with a chat still open: the chat
// lets go of its table as the window is taken down, and nothing is laid out
// or thrown then.
TEST_F(ChatScreen, AChatStillOpenWhenItsWindowGoesLetsGoQuietly) {
    // Works with a window and a navigation stack of its own, as the fixture's nav and chat members
    // would keep the controllers alive past the moment being tested.
    auto other = Window::create({0, 0, 320, 568});
    auto otherNav =
        NavigationController::withRoot(std::make_shared<CVXPlaceholderViewController>("消息"));
    other->setRootViewController(otherNav);
    // This local name hides the fixture's open() method, so the screen is set up by hand in the
    // same order: provider, conversation, push.
    auto open = std::make_shared<CVXConversationDetailViewController>();
    open->setManagerProvider(account.provider);
    open->setConversation(conversationWith(kUser, kBob));
    otherNav->pushViewController(open, false);
    ViewController::finishTransitions();
    harness.advance(0.5);  // its layouts done, none pending
    // Gives up the test's own references to the screen and the navigation stack, so that taking
    // down the window also takes down what hangs from it, the chat with its table included.
    open.reset();
    otherNav.reset();
    EXPECT_NO_THROW(other.reset());
    // Timers the chat left behind would fire in this second, after its window has gone, and must
    // do no harm.
    harness.advance(1);
}

TEST_F(ChatScreen, KindsDecideTheBarTheTitleAndTheRightHandButton) {
    struct Case {
        CVXFourCC kind;
        const char* peer;
        bool bar;
        double callAlpha;
        const char* title;
    };
    const Case cases[] = {
        {kUser, "bob@ship.local", true, 1, "bob@ship.local"},
        {kGroup, "deck5@group.ship.local", true, 0, "(0)"},
        {kGroup, "the-evening-party-on-the-lido-deck@group.ship.local", true, 0, "(0)"},
        {kPublic, "news@ship.local", false, 0, "news@ship.local"}};
    for (const auto& c : cases) {
        open(c.kind, c.peer);
        // A group's name too long for the bar is shortened; its member
        // count stays whole.
        if (c.kind == kGroup) {
            // Done for both groups, although the first identifier is much shorter than the second:
            // either one is too long for the title bar.
            const auto* shown = nav->navigationBar().titleLabel();
            ASSERT_TRUE(shown);
            // The width the text would take with practically no limit must fit the label as it is.
            // Otherwise the label would cut the text a second time and could lose the count.
            EXPECT_LE(shown->sizeThatFits({1e6, 44}).width, shown->bounds().width()) << c.peer;
            // The name ends with an ellipsis, followed by U+2069, the Unicode mark that closes a
            // directional isolate, and then the count. The isolate keeps the writing direction of
            // a name from reordering the brackets and digits behind it.
            EXPECT_TRUE(shown->text().ends_with("…\u2069(0)")) << shown->text();
        }
        EXPECT_EQ(!chat->messageInputView().isHidden(), c.bar) << c.peer;
        EXPECT_EQ(chat->callButton().alpha(), c.callAlpha) << c.peer;
        const double height = chat->historyTableView().frame().size.height;
        // With a bar the table gives up its 44 points, 568 - 44 = 524; without one it takes the
        // full height of the window.
        EXPECT_EQ(height, c.bar ? 568 - 44 : 568) << c.peer;
        // A group the module does not know: nothing but its member count of 0.
        EXPECT_NE(chat->p_setupTitle().find(c.title), std::string::npos) << chat->p_setupTitle();
        platform::host::HeadlessHost::snapshot(
            *window, std::string("chat-") + (c.kind == kGroup    ? "group"
                                             : c.kind == kPublic ? "public"
                                                                 : "user-empty"));
        nav->popToRootViewControllerAnimated(false);
        ViewController::finishTransitions();
    }
}

TEST_F(ChatScreen, TheBarAndTableMoveAbovePanelsAndKeyboardAndBack) {
    storeTexts(12);
    open();
    auto& bar = chat->messageInputView();
    auto& table = chat->historyTableView();
    struct Step {
        const char* name;
        std::function<void()> press;
        double panelTop;  // where the bar's bottom should stand
    };
    // The steps run one after another without closing what is open, so they also cover going from
    // the emotion panel straight to the more panel and on to voice. The panels are 207 and 111
    // points high, which puts the bar's bottom at 361 and 457; voice mode has no panel and leaves
    // it at 568.
    const Step steps[] = {
        {"chat-bar-emotion", [&] { harness.tap(bar.emotionButton()); }, 568 - 207},
        {"chat-bar-more", [&] { harness.tap(*bar.moreButton()); }, 568 - 111},
        {"chat-bar-voice", [&] { harness.tap(bar.voiceButton()); }, 568},
    };
    for (const auto& step : steps) {
        step.press();
        harness.advance(0.3);
        EXPECT_DOUBLE_EQ(bar.frame().maxY(), step.panelTop) << step.name;
        // The table ends exactly where the bar begins, with no gap and no rows hidden behind the
        // bar.
        EXPECT_DOUBLE_EQ(table.frame().maxY(), bar.frame().origin.y) << step.name;
        EXPECT_NEAR(table.contentOffset().y + table.bounds().size.height,
                    table.contentSize().height, 1)
            << step.name << ": the newest row stays in view";
        platform::host::HeadlessHost::snapshot(*window, step.name);
    }
    // Back to text: the system keyboard comes up and the bar sits on it.
    harness.tap(bar.voiceButton());
    harness.advance(0.3);
    EXPECT_TRUE(bar.inputTextView().isFirstResponder());
    // The keyboard's height is not fixed by this test, so it asks just that the bar has left the
    // window's bottom edge.
    EXPECT_LT(bar.frame().maxY(), 568);
    harness.type("船长好 [微笑]");
    platform::host::HeadlessHost::snapshot(*window, "chat-bar-text");
    // A touch on the history closes it again.
    harness.tapAt({160, 200});
    harness.advance(0.3);
    EXPECT_FALSE(bar.inputTextView().isFirstResponder());
    EXPECT_DOUBLE_EQ(bar.frame().maxY(), 568);
}

TEST_F(ChatScreen, AFailedMessageIsResentAsANewOneAndItsRowGoes) {
    auto failed = textMessage("failed-1", kBob, minutesAgo(5), "try again");
    // The unsent status together with the isOutgoing property makes this a message of one's own
    // that did not go out. It is stored before the screen opens, so it is loaded as history.
    failed->setStatus(kCVXMessageStatusUnsent);
    failed->setProperty("isOutgoing", true);
    ASSERT_FALSE(account.store->storeObject(failed, "failed-1", kCVXRecordTypeMessage).isError());
    open();
    ASSERT_EQ(rowTexts().back(), "try again");
    // The row's own menu: pressed long, then 重发.
    auto row = shownRow<CVXChatMessageTextCell>();
    ASSERT_TRUE(row);
    harness.longPress(*row->foreGroundView(), 1.2);
    ASSERT_TRUE(harness.pressMenuItem("重发"));
    // Down to zero rows: the time row above the failed message goes with it. The new message is
    // therefore looked for in the channel below and not in the table.
    ASSERT_TRUE(settle([&] { return rowTexts().size() == 0; }));
    EXPECT_FALSE(account.stored("failed-1"));
    ASSERT_EQ(sentTexts(), std::vector<std::string>{"try again"});
    // The resent text travels under a fresh identifier, and the record of the old one is gone from
    // the store, so the two cannot be confused.
    EXPECT_NE(channel->sent().back()->identifier(), "failed-1");
}

TEST_F(ChatScreen, APlayedVoiceMessageStaysPlayedAfterReopening) {
    auto voice = std::make_shared<CVXChatMessage>();
    voice->setIdentifier("voice-1");
    voice->setPeer(kBob);
    voice->setTime(minutesAgo(2));
    auto content = std::make_shared<CVXAudioContent>();
    // The test writes no such file, so what it checks is the tap marking the message as played,
    // not any sound.
    content->setLocalResource("voice-1.amr");
    content->setDuration(3);
    voice->setContent(content);
    ASSERT_FALSE(account.store->storeObject(voice, "voice-1", kCVXRecordTypeMessage).isError());
    open();
    ASSERT_FALSE(chat->messageHistories().empty());
    // A tap on the row plays it: stored as played, and the row loses its dot.
    auto row = shownRow<CVXChatMessageAudioCell>();
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->unReadMarkLabel()->isHidden());
    harness.tap(*row->foreGroundView());
    // Waits on the record store and not on the row, because the stored status is what has to
    // survive the reopening.
    ASSERT_TRUE(settle([&] {
        auto stored = account.stored("voice-1");
        return stored && stored->status() == kCVXMessageStatusPlayed;
    }));
    // The row is looked up anew at each poll, since an update may have put another cell in place
    // of the one tapped.
    EXPECT_TRUE(settle([&] {
        auto shown = shownRow<CVXChatMessageAudioCell>();
        return shown && shown->unReadMarkLabel()->isHidden();
    }));
    nav->popViewControllerAnimated(false);
    ViewController::finishTransitions();
    open();
    // The reopened screen built its rows from the store, so this status is the saved one and not
    // that of the object tapped earlier.
    EXPECT_EQ(chat->messageHistories().back()->status(), kCVXMessageStatusPlayed);
}

// Holds every upload until the test answers it, newest or oldest first.
class HeldUploads : public CVXRequestChannel {
public:
    // Direct requests are answered at once with no response; holding back applies to posted ones
    // alone.
    CVXResponsePtr sendRequest(const CVXRequestPtr&) override { return CVXResponse::noResponse(); }
    void postRequest(const CVXRequestPtr&, ResultBlock result) override {
        // Uploads may be posted from a thread other than the one the test runs on, so the queue is
        // guarded wherever it is touched.
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(result));
    }
    size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Answers one upload: a refusal, so the sending ends there.
    void answer(bool newest) {
        // The callback is moved out under the lock but called after the lock is released. It may
        // lead to another posted request, and std::mutex is not recursive, so calling it inside
        // would deadlock. There must be an upload waiting: taking from an empty deque is
        // undefined, so tests wait on held() first.
        ResultBlock result;
        {
            std::lock_guard lock(mutex_);
            result = newest ? std::move(held_.back()) : std::move(held_.front());
            newest ? held_.pop_back() : held_.pop_front();
        }
        result(CVXResponse::errorResponseWithInfo("held and refused"));
    }

private:
    std::mutex mutex_;
    std::deque<ResultBlock> held_;
};

TEST_F(ChatScreen, ImageSendingsEachKeepTheirOwnOverlayUntilTheirLastFinish) {
    auto uploads = std::make_shared<HeldUploads>();
    // The account's request channel is replaced before the screen opens, so its uploads end up in
    // the held queue.
    account.infrastructure->requests = uploads;
    open();
    // Lists the overlays lying directly in the chat's view, in their stacking order. The pointers
    // are plain ones and stay valid only while the view holds the overlays.
    auto overlays = [&] {
        std::vector<ProgressOverlay*> shown;
        for (const auto& v : chat->view()->subviews()) {
            if (auto* o = dynamic_cast<ProgressOverlay*>(v.get())) {
                shown.push_back(o);
            }
        }
        return shown;
    };
    auto image = Image::filled(0xff3366aa, {40, 30});
    // Three pictures in one sending: its overlay counts them off and goes
    // only with the last, whatever the order the uploads end in.
    chat->showResendImages({image, image, image});
    // All three uploads are out at the same time, not one after the other, which is what makes the
    // order of the answers below a matter of choice.
    ASSERT_TRUE(settle([&] { return uploads->held() == 3; }));
    ASSERT_EQ(overlays().size(), 1u);
    ProgressOverlay* three = overlays()[0];
    uploads->answer(false);
    // One of three done is a progress of about 0.333, just over the limit of 0.3. The second
    // brings about 0.667, over 0.6. A refused upload counts as finished just like a successful
    // one.
    ASSERT_TRUE(settle([&] { return three->progress() > 0.3f; }));
    EXPECT_EQ(chat->sendingOverlayCount(), 1u) << "after the first of three";
    uploads->answer(true);
    ASSERT_TRUE(settle([&] { return three->progress() > 0.6f; }));
    EXPECT_EQ(chat->sendingOverlayCount(), 1u) << "after the second of three";
    // A single picture sent meanwhile has an overlay of its own.
    chat->showResendImages({image});
    // Two are held: the middle picture of the first sending and the single one, which is the
    // newest.
    ASSERT_TRUE(settle([&] { return uploads->held() == 2; }));
    EXPECT_EQ(chat->sendingOverlayCount(), 2u);
    uploads->answer(true);  // the single one's
    ASSERT_TRUE(settle([&] { return chat->sendingOverlayCount() == 1; }));
    // The remaining overlay must be the very object of the first sending, so the end of the single
    // picture did not remove the wrong one.
    EXPECT_EQ(overlays(), std::vector<ProgressOverlay*>{three});
    uploads->answer(true);
    ASSERT_TRUE(settle([&] { return chat->sendingOverlayCount() == 0; }));
    // Each picture was stored as JPEG bytes under a ".png" name.
    auto folder =
        account.provider->managerForClass<CVXFileManager>()->imagePathForIdentifier("x.png");
    // The name x.png is made up; it serves to learn which folder pictures are kept in.
    ASSERT_TRUE(folder);
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder->parent_path())) {
        // A JPEG file begins with the bytes FF D8 FF, whatever its name says, so three bytes are
        // enough to tell the format.
        std::ifstream in(entry.path(), std::ios::binary);
        char head[3] = {};
        in.read(head, 3);
        EXPECT_EQ(entry.path().extension(), ".png");
        EXPECT_EQ(std::string(head, 3), "\xFF\xD8\xFF") << "JPEG bytes";
        ++pictures;
    }
    // Three pictures and one more. They are still on disk although their uploads were refused.
    EXPECT_EQ(pictures, 4u);
}

TEST_F(ChatScreen, ACallNeedsTheShipNetworkAndCabinNumbersMustBeDigits) {
    struct Case {
        const char* room;
        std::optional<std::string> dialled;
    };
    // A room number gets 08 put before it, so 8021 is dialled as 088021. One character that is not
    // a digit is enough to refuse the whole text, and an empty room is refused too.
    const Case cases[] = {{"8021", "088021"},
                          {"", std::nullopt},
                          {"***", std::nullopt},
                          {"80a1", std::nullopt},
                          {"(null)", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(CVXConversationDetailViewController::cabinDialNumber(c.room), c.dialled)
            << c.room;
    }
    open();
    harness.tap(chat->callButton());
    ASSERT_TRUE(harness.pressAlertButton("确定"));
    // No ship here: the probe (off the main queue) fails and no call screen comes.
    ASSERT_TRUE(settle([&] { return !chat->isPlacingCall(); }));
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    // While a probe runs, further call requests do nothing: of three, the
    // second made before the first probe's answer could reach the main
    // queue, two probe the network.
    std::atomic<int> probes{0};
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserver(kCVXCheckNetworkResultNotification,
                                    [&](const platform::foundation::Notification&) { ++probes; });
    auto& bar = chat->messageInputView();
    chat->inputViewDidMakeCallToMoblile(bar);
    EXPECT_TRUE(chat->isPlacingCall());
    chat->inputViewDidMakeCallToTelPhone(bar);
    // Waits for both: the count shows that the first probe reported, and the cleared flag shows
    // that the screen will take a new request. Asking again before the flag falls would be ignored
    // like the second call.
    ASSERT_TRUE(settle([&] { return !chat->isPlacingCall() && probes == 1; }));
    chat->inputViewDidMakeCallToMoblile(bar);
    ASSERT_TRUE(settle([&] { return !chat->isPlacingCall() && probes == 2; }));
    // Extra time in which a third probe, had one been started, could still report.
    harness.advance(0.5);
    EXPECT_EQ(probes, 2);
    // The observer refers to the local counter, and the notification center outlives this test, so
    // it has to be removed before the counter goes.
    center.removeObserver(token);
}

// ---- The bar alone ----

struct RecordingDelegate : CVXMessageInputViewDelegate, CVXResendImagesReceiver {
    // Claims to implement whatever it is asked about, so the bar holds back no optional callback.
    bool answers(std::string_view) const override { return true; }
    void inputViewDidSendText(CVXMessageInputView&, const std::string& t) override {
        texts.push_back(t);
    }
    // Counted when a recording begins, before it is known whether it will be kept; sent and
    // cancelled count how it ended.
    void inputViewWillSendAudioFile(CVXMessageInputView&, const std::filesystem::path&) override {
        ++started;
    }
    void inputViewDidCancelSendAudioFile(CVXMessageInputView&,
                                         const std::shared_ptr<ZELAmrFileInfo>&) override {
        ++cancelled;
    }
    void inputViewDidSendAudioFile(CVXMessageInputView&,
                                   const std::shared_ptr<ZELAmrFileInfo>&) override {
        ++sent;
    }
    void inputViewDidChangedSize(CVXMessageInputView&, CGSize size, CGSize) override {
        heights.push_back(size.height);
    }
    void showResendImages(const std::vector<std::shared_ptr<UIImage>>& images) override {
        // Appends instead of replacing, so the number of entries shows whether an image was handed
        // over once or twice.
        pasted.insert(pasted.end(), images.begin(), images.end());
    }
    std::vector<std::string> texts;
    std::vector<double> heights;
    std::vector<std::shared_ptr<UIImage>> pasted;
    int started = 0, cancelled = 0, sent = 0;
};

// A recorder that records nothing: it starts unless told it cannot, and
// says so; the test tells the bar how the recording ended.
struct StandInRecorder : CVXVoiceRecording {
    void recordWithURL(const std::filesystem::path& url) override {
        // When it is already recording or may not start, the call leaves everything as it was, and
        // isRecording() is where the bar can see how it went.
        if (!recording && canStart) {
            recording = true;
            file = url;
        }
    }
    void stop() override {
        recording = false;
        // Counts each call, even with nothing running, and does not report back to the bar. A test
        // has to call recordingDidFinish() itself.
        ++stops;
    }
    bool isRecording() const override { return recording; }
    bool recording = false, canStart = true;
    int stops = 0;
    std::filesystem::path file;
};

struct Bar : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<UIView> screen = UIView::create({0, 0, 320, 568});
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<StandInRecorder> recorder = std::make_shared<StandInRecorder>();
    std::shared_ptr<CVXMessageInputView> bar;

    // Puts a bar at the bottom of an otherwise empty screen, at y = 524. May be called again in
    // the same test, which replaces the bar pointer; the old view must then be taken off the
    // screen by the caller.
    void build(CVXFourCC kind = kUser, bool allowImage = true) {
        window->makeKeyAndVisible();
        window->addSubview(screen);
        bar = CVXMessageInputView::create({0, 568 - 44, 320, 44});
        screen->addSubview(bar);
        bar->setDelegate(delegate);
        bar->setTargetType(kind);
        bar->setAllowImage(allowImage);
        bar->setRecorder(recorder);
        bar->setAudioPathProvider(
            [](const std::string& name) { return std::filesystem::path("/tmp") / name; });
        // Comes last because it builds the controls from what was set before: the kind and the
        // image permission decide whether there is a more button at all.
        bar->setSubViews();
    }
    ~Bar() override {
        if (auto* first = Responder::firstResponder()) {
            first->resignFirstResponder();
        }
        harness.advance(1);
    }
    // Makes the report of a finished recording, with the file the recorder was last given and a
    // length the test chooses freely, independent of how long the finger was held.
    std::shared_ptr<ZELAmrFileInfo> recording(double seconds) {
        auto info = std::make_shared<ZELAmrFileInfo>();
        info->setFileUrl(recorder->file);
        info->setDuration(seconds);
        return info;
    }
};

TEST(ChatBar, TheEmotionDeleteKeyTakesAWholeTokenOrOneCharacter) {
    struct Case {
        const char* before;
        const char* after;
    };
    // A text that ends in a closing bracket loses everything from the last opening one, so
    // "a]b[c]" becomes "a]b". With no opening bracket, or with another character at the end, one
    // character goes. That is a whole character and not a byte: 好 takes three bytes in UTF-8 and
    // the waving hand four.
    const Case cases[] = {{"abc[smile]", "abc"}, {"a]b[c]", "a]b"}, {"x[y]z", "x[y]"},
                          {"ab]", "ab"},         {"", ""},          {"船长好", "船长"},
                          {"hi👋", "hi"}};
    for (const auto& c : cases) {
        EXPECT_EQ(CVXMessageInputView::textAfterEmotionDelete(c.before), c.after) << c.before;
    }
}

TEST_F(Bar, GrowsWithItsTextUpToAQuarterOfTheScreenAndVoiceModeShrinksIt) {
    build();
    harness.tap(bar->inputTextView());
    harness.type("one");
    harness.advance(0.3);
    EXPECT_EQ(bar->frame().size.height, 44);
    for (int line = 0; line < 3; ++line) {
        bar->inputTextView().insertText("\nmore");
    }
    harness.advance(0.3);
    const double grown = bar->frame().size.height;
    EXPECT_GT(grown, 44);
    // The limit is 568 / 4 = 142 points.
    EXPECT_LE(grown, 568 / 4.0);
    // The bar grows upwards, so its top edge moves and its foot stays at 568.
    EXPECT_EQ(bar->frame().maxY(), 568) << "the bottom edge stays";
    for (int line = 0; line < 20; ++line) {
        bar->inputTextView().insertText("\nand more");
    }
    harness.advance(0.3);
    EXPECT_LE(bar->frame().size.height, 568 / 4.0) << "the text scrolls inside instead";
    EXPECT_GT(bar->inputTextView().contentOffsetY(), 0);
    const double full = bar->frame().size.height;

    harness.tap(bar->voiceButton());
    EXPECT_EQ(bar->inputType(), kCVXInputTypeVoice);
    EXPECT_EQ(bar->frame().size.height, 44);
    EXPECT_EQ(bar->speakButton().superview(), bar.get());
    // The two modes swap one control for the other in the bar's view tree; the text view is taken
    // out, not just hidden.
    EXPECT_EQ(bar->inputTextView().superview(), nullptr);
    harness.tap(bar->voiceButton());
    EXPECT_EQ(bar->inputType(), kCVXInputTypeText);
    // The text was kept during voice mode, so the former height comes back at once.
    EXPECT_EQ(bar->frame().size.height, full);
    EXPECT_TRUE(bar->inputTextView().isFirstResponder());
}

TEST_F(Bar, ALongPastedTextTakesTheBarToAQuarterOfTheScreenAtOnce) {
    build();
    harness.tap(bar->inputTextView());
    auto& board = Pasteboard::generalPasteboard();
    // The pasteboard is shared by the whole process, and an image on it would open the
    // confirmation box in place of inserting text.
    board.setImage(nullptr);
    std::string lines = "first";
    for (int line = 0; line < 12; ++line) {
        lines += "\nline " + std::to_string(line);
    }
    board.setString(lines);
    ASSERT_TRUE(harness.pressKey(EditKey::Paste));
    harness.advance(0.3);
    EXPECT_EQ(bar->inputViewText(), lines);
    // Thirteen lines come in one insertion, so the height has to jump to the limit without the
    // line-by-line growth of the test above.
    EXPECT_EQ(bar->frame().size.height, 142) << "a quarter of 568";
    EXPECT_EQ(bar->frame().maxY(), 568);
    EXPECT_GT(bar->inputTextView().contentOffsetY(), 0) << "the rest scrolls inside";
}

TEST_F(Bar, PanelsTakeTheKeyboardsPlaceAndTheirButtonsFollowTheKindAndPermission) {
    build();
    harness.tap(bar->emotionButton());
    EXPECT_EQ(bar->inputType(), kCVXInputTypeEmotion);
    harness.advance(0.3);
    EXPECT_EQ(bar->emotionSelectView()->frame().maxY(), 568);
    // The keyboard covers the bar here (no screen moves it): pressed in code.
    bar->moreButtonAction();
    EXPECT_EQ(bar->inputType(), kCVXInputTypeMore);
    harness.advance(0.3);
    EXPECT_EQ(bar->moreInputView()->frame().maxY(), 568);
    // The emotion panel has gone below the lower edge of the screen, so the two panels do not lie
    // over each other.
    EXPECT_GE(bar->emotionSelectView()->frame().origin.y, 568);
    bar->endMessageInput();
    harness.advance(0.3);
    EXPECT_EQ(bar->inputType(), kCVXInputTypeText);
    EXPECT_GE(bar->moreInputView()->frame().origin.y, 568);

    // The panel's buttons, one per quarter.
    struct Case {
        CVXFourCC kind;
        bool images;
        size_t buttons;
    };
    // Leaving out images takes two buttons away from any of the three kinds: 4 to 2, 3 to 1 and 2
    // to 0.
    const Case cases[] = {{kUser, true, 4},    {kUser, false, 2}, {kPublic, true, 3},
                          {kPublic, false, 1}, {kGroup, true, 2}, {kGroup, false, 0}};
    for (const auto& c : cases) {
        auto panel = CVXMoreInputView::initWithSuperView(screen);
        panel->configureForTargetType(c.kind, c.images);
        ASSERT_EQ(panel->buttons().size(), c.buttons) << CVXFourCCText(c.kind) << c.images;
        for (size_t i = 0; i < c.buttons; ++i) {
            // A quarter of 320 is 80, so the centres are at 40, 120, 200 and 280. The places are
            // the same for a panel with fewer buttons, which fills from the left.
            EXPECT_DOUBLE_EQ(panel->buttons()[i]->frame().midX(), 40 + 80 * double(i));
        }
        panel->removeFromSuperview();
    }
    // A group chat without images: no more button, the emotion button in its place.
    screen->subviews().back()->removeFromSuperview();
    build(kGroup, false);
    EXPECT_EQ(bar->moreButton(), nullptr);
    // With nothing to put behind a more button, the emotion button moves to the right-hand end, 37
    // points from the edge, at x = 283.
    EXPECT_EQ(bar->emotionButton().frame().origin.x, 320 - 37);
}

TEST(ChatMorePanel, CameraPhotosAreScaledToTheScreensPixels) {
    struct Case {
        double width, height, outWidth, outHeight;
    };
    // A 320 x 568 screen at scale 2.
    const Case cases[] = {{4000, 3000, 1514.67, 1136}, {3000, 4000, 640, 853.33}};
    for (const auto& c : cases) {
        auto photo = Image::filled(0xff808080, {c.width, c.height}, 1);
        auto scaled = CVXMoreInputView::cameraImageByCompressed(photo);
        ASSERT_TRUE(scaled);
        // An image's size is in points, so it is multiplied by the scale to compare pixels.
        const CGSize pixels{scaled->size().width * scaled->scale(),
                            scaled->size().height * scaled->scale()};
        EXPECT_NEAR(pixels.width, c.outWidth, 1) << c.width;
        EXPECT_NEAR(pixels.height, c.outHeight, 1) << c.width;
    }
}

TEST_F(Bar, HoldToTalkSendsOnlyKeptRecordingsOfASecondOrMore) {
    build();
    harness.tap(bar->voiceButton());
    struct Case {
        const char* why;
        double seconds;
        std::vector<Point> moves;
        bool sent;
    };
    // Touches are moved in window coordinates, so a point on the button is converted first. The
    // outside point lies far above the bar, which begins at y = 524.
    const Point inside = bar->speakButton().convertPointToView({10, 10}, window.get());
    const Point outside{160, 200};
    const Case cases[] = {{"0.8 s is too short", 0.8, {}, false},
                          {"held 2 s", 2, {}, true},
                          {"slid out and released", 2, {outside}, false},
                          {"slid out and back in", 2, {outside, inside}, true}};
    for (const auto& c : cases) {
        const int sentBefore = delegate->sent, cancelledBefore = delegate->cancelled;
        auto finger = harness.press(bar->speakButton());
        EXPECT_EQ(bar->speakStateView()->superview(), screen.get()) << c.why;
        EXPECT_EQ(bar->speakStateView()->state(), kCVXSpeakStateSend);
        EXPECT_EQ(bar->speakButton().currentTitle(), "松开 结束");
        for (Point p : c.moves) {
            harness.moveTouch(finger, p);
        }
        // The hold takes virtual time only; the length that decides is the one reported further
        // down.
        harness.advance(c.seconds);
        if (c.moves.size() == 1) {
            platform::host::HeadlessHost::snapshot(*window, "chat-recording-cancel");
        } else if (c.seconds == 2 && c.moves.empty()) {
            bar->recordingDidPickPower(0.5f);
            platform::host::HeadlessHost::snapshot(*window, "chat-recording");
        }
        harness.release(finger);
        EXPECT_EQ(bar->speakStateView()->superview(), nullptr) << c.why;
        EXPECT_EQ(bar->speakButton().currentTitle(), "按住 说话");
        // Release and report are two steps. The release takes the overlay away at once, but
        // whether the recording is sent or dropped is settled when the recorder reports: it must
        // not have been cancelled by the finger and must last at least a second.
        bar->recordingDidFinish(recording(c.seconds));
        EXPECT_EQ(delegate->sent - sentBefore, c.sent ? 1 : 0) << c.why;
        EXPECT_EQ(delegate->cancelled - cancelledBefore, c.sent ? 0 : 1) << c.why;
    }
    // The short and the cancelled recording had started as well, so four presses give four starts.
    EXPECT_EQ(delegate->started, 4);

    // Held to the limit: the recorder is stopped at 59 s and the recording sent.
    auto finger = harness.press(bar->speakButton());
    // Read after the press, so that the count covers the stop caused by the limit and nothing
    // before it.
    const int stops = recorder->stops;
    bar->recordingDidPickDuration(58.98);
    EXPECT_EQ(recorder->stops, stops);
    bar->recordingDidPickDuration(59);
    EXPECT_EQ(recorder->stops, stops + 1);
    harness.advance(0.1);
    EXPECT_EQ(bar->speakStateView()->superview(), nullptr);
    bar->recordingDidFinish(recording(59));
    // Two recordings were sent in the loop and this is the third.
    EXPECT_EQ(delegate->sent, 3);
    // The finger is still down when the recording ends by itself, and is lifted only now.
    harness.release(finger);

    // A press while a recording still runs starts nothing new; nor does one
    // whose recording cannot start.
    recorder->recording = true;
    finger = harness.press(bar->speakButton());
    harness.release(finger);
    recorder->recording = false;
    recorder->canStart = false;
    finger = harness.press(bar->speakButton());
    harness.release(finger);
    // Four from the loop and one held to the limit; neither of the last two presses added to it.
    EXPECT_EQ(delegate->started, 5);
}

TEST(ChatRecordingOverlay, LevelsPickOneOfEightPicturesClampedAndOnlyWhileSending) {
    auto screen = UIView::create({0, 0, 320, 568});
    auto overlay = CVXSpeakStateView::initWithSuperView(screen);
    // A square of 150 in the middle of the screen: (320 - 150) / 2 = 85 and (568 - 150) / 2 = 209.
    EXPECT_EQ(overlay->frame(), (CGRect{85, 209, 150, 150}));
    overlay->show();
    struct Case {
        float level;
        int index;
    };
    // The index is the level times eight, rounded down and kept within 0 to 7: 0.124 gives 0.992
    // and so 0, 0.125 gives 1, and a full level would give 8 and is held at 7. A level that is not
    // a number counts as silence.
    const Case cases[] = {{0, 0}, {0.124f, 0}, {0.125f, 1}, {0.5f, 4},         {0.875f, 7},
                          {1, 7}, {2, 7},      {-1, 0},     {std::nanf(""), 0}};
    for (const auto& c : cases) {
        overlay->setSpeakPower(c.level);
        EXPECT_EQ(overlay->levelIndex(), c.index) << c.level;
    }
    overlay->setSpeakState(kCVXSpeakStateCancel);
    EXPECT_EQ(overlay->textLabel().text(), "松开手指，取消发送");
    EXPECT_EQ(overlay->recordingImageView().superview(), nullptr);
    overlay->setSpeakPower(0.5f);
    EXPECT_EQ(overlay->levelIndex(), 0) << "no meter while cancelling";
    // Hiding and showing again must bring back the sending state, or a new recording would begin
    // with the text of the cancelled one.
    overlay->hide();
    overlay->show();
    EXPECT_EQ(overlay->state(), kCVXSpeakStateSend);
    EXPECT_EQ(overlay->textLabel().text(), "手指上滑，取消发送");
}

TEST_F(Bar, APastedImageIsConfirmedInAWindowOfItsOwnAndSentOnce) {
    build();
    auto& board = Pasteboard::generalPasteboard();
    auto first = Image::filled(0xe04040ff, {60, 40});
    auto second = Image::filled(0x2e96d2ff, {40, 60});
    // Both a text and an image are on the pasteboard, to show that the image goes first and the
    // text is left out.
    board.setString("words too");
    board.setImage(first);
    harness.tap(bar->inputTextView());
    harness.type("kept");
    ASSERT_TRUE(harness.pressKey(EditKey::Paste));
    EXPECT_EQ(bar->inputViewText(), "kept") << "nothing is inserted";
    ASSERT_TRUE(bar->resendWindow());
    EXPECT_FALSE(bar->resendWindow()->isHidden());
    EXPECT_EQ(bar->resendView()->imageAlertView().frame().size, (CGSize{280, 268}));
    EXPECT_EQ(bar->resendView()->imageView().frame().size, (CGSize{244, 187}));
    platform::host::HeadlessHost::snapshot(*bar->resendWindow(), "chat-paste");
    // A harness drives one window, and the box lies in another, so it needs its own. The same one
    // serves the second round, as the window is hidden and shown again.
    Harness pasteBox(bar->resendWindow());
    pasteBox.tap(bar->resendView()->cancelButton());
    EXPECT_TRUE(bar->resendWindow()->isHidden());
    EXPECT_TRUE(delegate->pasted.empty());

    board.setImage(second);
    // The box had its own window in front, so the main one is made key again and the text view
    // focused before the next paste key.
    window->makeKeyAndVisible();
    bar->inputTextView().becomeFirstResponder();
    ASSERT_TRUE(harness.pressKey(EditKey::Paste));
    EXPECT_EQ(bar->resendView()->resendImage(), second) << "the new image, not the first";
    pasteBox.tap(bar->resendView()->sendButton());
    // One entry after two pastes: cancelling handed over nothing and sending did so once.
    ASSERT_EQ(delegate->pasted.size(), 1u);
    EXPECT_EQ(delegate->pasted[0], second);
    EXPECT_TRUE(bar->resendWindow()->isHidden());
    // Leaves no image on the shared pasteboard for tests that run after this one.
    board.setImage(nullptr);
}

}  // namespace
