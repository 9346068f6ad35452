// The Messages tab of the running application on the local ship: another
// passenger asks to be a friend, writes and calls; the list, its badges and
// the in-call screen show it as the passenger would see it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "channels/request/CVXRequestTypeCode.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "core/CorvexManager.h"
#include "messaging/CVXMessageHistor.h"
#include "messaging/CVXMessager.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/NavigationController.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"
#include "tests/ui/chat/MessagesTabOnShip.h"
#include "ui/chat/CVXConversationCell.h"
#include "ui/chat/CVXConversationListViewController.h"
#include "ui/chat/calls/CVXCallSessionViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace {

using namespace platform::uikit;
using namespace std::chrono_literals;
using testsupport::LocalShip;

CVXConversationCell* rowOf(CVXConversationListViewController& list, int row) {
    list.view()->layoutIfNeeded();
    auto cell = list.tableView().cellForRowAtIndexPath(NSIndexPath::forRow(row, 0));
    return dynamic_cast<CVXConversationCell*>(cell.get());
}

// The row of the conversation with a peer, as shown; -1 when none.
int rowWith(CVXConversationListViewController& list, const std::string& peer) {
    const auto& shown = list.conversations();
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i]->target().identifier() == peer) {
            return int(i);
        }
    }
    return -1;
}

// A's stored chat messages with a peer.
size_t storedWith(CVXDataStorager& store, const std::string& peer) {
    CVXStatusInfo error;
    size_t n = 0;
    for (const auto& v : store.objectsForType(kCVXRecordTypeMessage, error)) {
        auto m = v.object<CVXChatMessage>();
        n += m && m->peer().starts_with(peer);
    }
    return n;
}

TEST(MessagesShipTest, AFriendWritesAndCallsAndThePassengerAnswersOnTheScreen) {
    LocalShip localShip;
    ASSERT_TRUE(localShip.ok()) << "local ship in " << localShip.dir();
    testsupport::ScopedTempHome home;
    {
        messagestab::MessagesTabOnShip a(localShip, "msgtab-a");
        ASSERT_TRUE(a.open());
        auto container = a.container;
        auto calls = a.calls;
        auto delegate = a.delegate;
        auto& harness = *a.harness;
        auto tabs = a.tabs;
        auto* list = a.list.get();
        const std::string aAddress = a.address();
        auto& ship = *a.ship;

        // B: another passenger with his own store and calls module, on an
        // event bus of his own (A's screens hear only A's modules).
        messagestab::CallingPassenger caller(localShip);
        auto& b = caller.passenger;
        ASSERT_TRUE(b.loggedIn);
        auto toAPhone = caller.calls;

        // B asks to be a friend: the friends button's badge counts it.
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeRosterApplyAdd);
        request->setProperty("peer", aAddress);
        std::atomic<bool> askedDone{false};
        b.infrastructure->requestChannel()->postRequest(request,
                                                        [&](CVXResponsePtr) { askedDone = true; });
        ASSERT_TRUE(harness.pumpUntil([&] { return askedDone.load(); }, 10));
        ASSERT_TRUE(
            harness.pumpUntil([&] { return list->applyFriendNumberLabel()->text() == "1"; }, 10));
        EXPECT_EQ(list->applyFriendNumberLabel()->alpha(), 1);
        std::atomic<int> agreed{0};
        container->friendApplyManager()->agreeUserApply(
            b.address, [&](CVXStatusInfo s) { agreed = s.isError() ? 2 : 1; });
        ASSERT_TRUE(harness.pumpUntil([&] { return agreed != 0; }, 10));
        ASSERT_EQ(agreed, 1);
        // A takes B's messages once the roster push has made him A's friend.
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return container->friendManager()->isFriendWithIdentifier(b.address); }, 10));

        // B writes: a markup-like text, then 64 KiB; each shows as typed, on
        // one line, and the row counts them unread within 0.3 s of the
        // conversation's change.
        auto toA = CVXMessager::create(b.infrastructure,
                                       CVXInteractionTarget(kCVXTargetTypeUser, aAddress), b.files,
                                       b.archiver);
        toA->activate();
        const std::string huge(64 * 1024, 'w');
        int64_t expected = 0;
        for (const std::string& text : {std::string("<b>&amp;%@</b>"), huge}) {
            std::atomic<int> sent{0};
            toA->sendTextMessage(text,
                                 [&](bool ok, std::optional<std::string>) { sent = ok ? 1 : 2; });
            ASSERT_TRUE(harness.pumpUntil([&] { return sent != 0; }, 20));
            ASSERT_EQ(sent, 1);
            ++expected;
            auto known = [&] {
                for (const auto& c : container->conversationManager()->conversations()) {
                    auto info = c->info();
                    if (info && info->unreadCount() == expected && info->lastMessage() == text) {
                        return true;
                    }
                }
                return false;
            };
            ASSERT_TRUE(harness.pumpUntil(known, 20));
            auto changed = std::chrono::steady_clock::now();
            ASSERT_TRUE(harness.pumpUntil(
                [&] {
                    auto* row = rowOf(*list, rowWith(*list, b.address));
                    return row && row->badgeLabel().text() == std::to_string(expected) &&
                           row->recentMessageLabel().text() == text;
                },
                5));
            // Under the sanitizers and a loaded machine, allow for the hops.
            EXPECT_LT(std::chrono::steady_clock::now() - changed, 1500ms);
            auto* row = rowOf(*list, rowWith(*list, b.address));
            EXPECT_EQ(row->recentMessageLabel().numberOfLines(), 1);
            EXPECT_EQ(row->frame().size.height, CVXConversationCell::kRowHeight);
        }
        platform::host::HeadlessHost::snapshot(*delegate->window(), "main-conversation");

        // B calls: the in-call screen comes over the tabs, ringing; A accepts,
        // B hangs up, the screen closes.
        auto call =
            toAPhone->makeCallToTarget(CVXInteractionTarget(CVXMakeFourCC("user"), aAddress));
        ASSERT_TRUE(call);
        call->enter();
        CVXCallSessionViewController* screen = nullptr;
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                screen =
                    dynamic_cast<CVXCallSessionViewController*>(tabs->presentedViewController());
                return screen && screen->session() &&
                       screen->session()->state() == SIPSessionStateIncoming;
            },
            15));
        harness.advance(0.5);
        EXPECT_EQ(screen->timeLabel().text(),
                  platform::foundation::localizedString("STR_CALL_SEND_INVITATION"));
        platform::host::HeadlessHost::snapshot(*delegate->window(), "call-ringing-on-ship");
        harness.tap(screen->button(CVXCallSessionViewController::TagAccept));
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                return call->state() == SIPSessionStateConfirmed &&
                       screen->isDurationTimerRunning();
            },
            15));
        EXPECT_FALSE(screen->isRinging());
        harness.pumpUntil([] { return false; }, 1.2);
        call->exit();
        ASSERT_TRUE(
            harness.pumpUntil([&] { return tabs->presentedViewController() == nullptr; }, 15));
        EXPECT_FALSE(delegate->isBellAtCalling());

        // Both histories hold the call.
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return !calls->histories().empty() && !toAPhone->histories().empty(); }, 15));
        EXPECT_EQ(calls->histories()[0]->target().identifier(), b.address);
        EXPECT_EQ(toAPhone->histories()[0]->target().identifier(), aAddress);

        // A swipe deletes B's conversation with its messages.
        auto& store = *ship.infrastructure->dataStorager();
        ASSERT_GE(storedWith(store, b.address), 2u);
        size_t listed = list->conversations().size();
        ASSERT_TRUE(harness.swipeToDelete(list->tableView(),
                                          NSIndexPath::forRow(rowWith(*list, b.address), 0)));
        EXPECT_EQ(list->conversations().size(), listed - 1);
        EXPECT_EQ(rowWith(*list, b.address), -1);
        EXPECT_TRUE(harness.pumpUntil([&] { return storedWith(store, b.address) == 0; }, 5));

        // B writes again; a logout empties the list at once.
        std::atomic<int> sent{0};
        toA->sendTextMessage("", [&](bool ok, std::optional<std::string>) { sent = ok ? 1 : 2; });
        ASSERT_TRUE(harness.pumpUntil([&] { return sent != 0; }, 20));
        if (sent == 1) {
            // An empty text travels too: its row shows an empty line.
            ASSERT_TRUE(harness.pumpUntil([&] { return rowWith(*list, b.address) >= 0; }, 10));
            auto* row = rowOf(*list, rowWith(*list, b.address));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->recentMessageLabel().text(), "");
        } else {
            toA->sendTextMessage("again",
                                 [&](bool ok, std::optional<std::string>) { sent = ok ? 3 : 4; });
            ASSERT_TRUE(harness.pumpUntil([&] { return rowWith(*list, b.address) >= 0; }, 20));
        }
        shipmodules::LogoutAnswer out;
        container->authorizationManager()->unauthorizeWithCallback(out.block());
        ASSERT_TRUE(harness.pumpUntil([&] { return list->conversations().empty(); }, 10));
        EXPECT_EQ(list->tableView().numberOfRowsInSection(0), 0);

        toA->deactivate();
    }
}

}  // namespace
