// The call tab of the running application on the local ship: another
// passenger calls and A misses it; the list's badge counts it, the call
// segment opens on the recent calls with the missed row in red, a tap on it
// calls back and B answers; a cabin number dialled on the pad reaches the
// ship's SIP server, which knows no such number, and the in-call screen
// closes on its own timeline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/settings/CVXSettingManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/users/CVXUser.h"
#include "modules/users/CVXUserManager.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/NavigationController.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/SecondPassenger.h"
#include "tests/ui/chat/MessagesTabOnShip.h"
#include "ui/chat/CVXConversationListViewController.h"
#include "ui/chat/calls/CVXCallConversationViewController.h"
#include "ui/chat/calls/CVXCallSessionViewController.h"
#include "ui/chat/calls/CVXCallTableViewCell.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace {

using namespace platform::uikit;
using Tab = CVXCallScreenBase;
using testsupport::LocalShip;

TEST(CallTabShipTest, AMissedCallIsShownRedAndCalledBackAndACabinNumberIsNotFound) {
    LocalShip localShip;
    ASSERT_TRUE(localShip.ok()) << "local ship in " << localShip.dir();
    testsupport::ScopedTempHome home;
    {
        messagestab::MessagesTabOnShip a(localShip, "calltab-a");
        ASSERT_TRUE(a.open());
        a.calls->storeMissedCallCountsForStatus(0);
        auto& harness = *a.harness;
        auto& calls = a.calls;
        auto& tabs = a.tabs;
        auto& list = *a.list;
        auto* tab = dynamic_cast<CVXCallConversationViewController*>(
            list.callConversationViewController().get());
        ASSERT_TRUE(tab) << "the call segment shows the call tab";
        const std::string aAddress = a.address();
        messagestab::CallingPassenger caller(localShip);
        auto& b = caller.passenger;
        ASSERT_TRUE(b.loggedIn);
        auto& bCalls = caller.calls;

        // B calls; A's phone rings and B gives up before A answers.
        auto call = bCalls->makeCallToTarget(CVXInteractionTarget(kCVXTargetTypeUser, aAddress));
        ASSERT_TRUE(call);
        call->enter();
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                auto* s =
                    dynamic_cast<CVXCallSessionViewController*>(tabs->presentedViewController());
                return s && s->session() && s->session()->state() == SIPSessionStateIncoming;
            },
            15));
        call->exit();
        ASSERT_TRUE(
            harness.pumpUntil([&] { return tabs->presentedViewController() == nullptr; }, 15));
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                return list.missCallNumberLabel()->text() == "1" && !calls->histories().empty();
            },
            10));
        // B's phone is free once the registrar has answered its cancel; a call
        // reaching it before that finds it busy and is missed there.
        ASSERT_TRUE(harness.pumpUntil([&] { return !b.phone.phone->currentSession(); }, 15));

        // The chosen segment's title is white over the dark bar, on a fill it
        // shows on (a white fill hid it).
        EXPECT_EQ(list.segmentedControl()->titleTextAttributesForState(ControlStateSelected).color,
                  UIColor::whiteColor());
        EXPECT_NE(list.segmentedControl()->tintColor(), UIColor::whiteColor());
        // The call segment: the recent calls, B's row in red, the count reset.
        list.segmentedControl()->setSelectedSegmentIndex(1);
        list.segmentedControl()->sendActionsForControlEvents(ControlEventValueChanged);
        harness.advance(0.5);
        EXPECT_EQ(tab->selectedPage(), 0);
        EXPECT_EQ(calls->missedCallCounts(), 0u);
        ASSERT_FALSE(tab->lateDataArray().empty());
        EXPECT_EQ(tab->lateDataArray()[0]->target().identifier(), b.address);
        tab->view()->layoutIfNeeded();
        auto* row = dynamic_cast<CVXCallTableViewCell*>(
            tab->lateTableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)).get());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->titleLabel().textColor(), UIColor::rgba(1.0, 80 / 255.0, 80 / 255.0));
        platform::host::HeadlessHost::snapshot(*a.delegate->window(), "call-tab-missed-on-ship");

        // A taps the row: the ship's help page answers, B's phone rings, B answers.
        ASSERT_TRUE(harness.selectRow(tab->lateTableView(), IndexPath::forRow(0, 0)));
        CVXCallSessionViewController* screen = nullptr;
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                screen =
                    dynamic_cast<CVXCallSessionViewController*>(tabs->presentedViewController());
                return screen != nullptr;
            },
            15));
        ASSERT_TRUE(screen->target());
        EXPECT_EQ(screen->target()->identifier(), b.address);
        std::shared_ptr<SIPSession> atB;
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                atB = b.phone.phone->currentSession();
                return atB && atB->state() == SIPSessionStateIncoming;
            },
            15));
        atB->enter();
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                return screen->session() && screen->session()->state() == SIPSessionStateConfirmed;
            },
            15));
        atB->exit();
        ASSERT_TRUE(
            harness.pumpUntil([&] { return tabs->presentedViewController() == nullptr; }, 15));

        // A dials on the pad; the ship's server knows no such number. The
        // in-call screen for it, once its session says so; null otherwise.
        auto dialNotFound = [&](std::initializer_list<int64_t> keys) {
            tab->dialButtonLongAction();
            for (int64_t tag : keys) {
                harness.tap(*tab->buttonWithTag(tag));
            }
            harness.tap(*tab->buttonWithTag(Tab::TagCall));
            CVXCallSessionViewController* shown = nullptr;
            harness.pumpUntil(
                [&] {
                    shown = dynamic_cast<CVXCallSessionViewController*>(
                        tabs->presentedViewController());
                    return shown && shown->session() &&
                           shown->session()->state() == SIPSessionStateNotFound;
                },
                20);
            return shown && shown->session() && shown->session()->state() == SIPSessionStateNotFound
                       ? shown
                       : nullptr;
        };
        harness.tap(*tab->buttonWithTag(Tab::TagPadButton));
        screen = dialNotFound(
            {Tab::TagKeyZero + 8, Tab::TagKeyZero, Tab::TagKeyZero, Tab::TagKeyZero + 9});
        ASSERT_TRUE(screen) << "a cabin number reaches the server, which does not know it";
        EXPECT_TRUE(screen->target()->identifier().value_or("").starts_with("088009@"));
        EXPECT_EQ(screen->target()->type(), kCVXTargetTypeTelephone);
        // The screen closes on its own timeline.
        ASSERT_TRUE(harness.pumpUntil([&] { return tabs->presentedViewController() == nullptr; },
                                      CVXCallSessionViewController::kNotFoundNotice +
                                          CVXCallSessionViewController::kNotFoundClose + 5));

        // Calls missed while the call segment shows stay counted when an
        // in-call screen covers the list.
        for (int i = 0; i < 3; ++i) {
            calls->storeMissedCallCountsForStatus(1);
        }
        // "*" and "#" travel escaped: the server reads the address too.
        screen = dialNotFound({Tab::TagKeyStar, Tab::TagKeyHash, Tab::TagKeyZero + 1});
        ASSERT_TRUE(screen);
        ViewController::finishTransitions();  // the list has disappeared under it
        EXPECT_EQ(calls->missedCallCounts(), 3u);
        EXPECT_TRUE(screen->target()->identifier().value_or("").starts_with("08*#1@"));
        harness.tap(screen->button(CVXCallSessionViewController::TagHandup));
        ASSERT_TRUE(
            harness.pumpUntil([&] { return tabs->presentedViewController() == nullptr; }, 15));
        EXPECT_EQ(list.segmentedControl()->selectedSegmentIndex(), 1);

        // Leaving the tab on the call segment counts the calls as seen; back
        // on the tab, the list shows the conversations again.
        auto tabButton = [&](size_t i) -> Button& {
            return static_cast<Button&>(*tabs->tabbarView()->subviews().at(i));
        };
        harness.tap(tabButton(3));
        harness.advance(0.5);
        EXPECT_EQ(calls->missedCallCounts(), 0u);
        harness.tap(tabButton(0));
        harness.advance(0.5);
        EXPECT_EQ(list.segmentedControl()->selectedSegmentIndex(), 0);
        EXPECT_TRUE(tab->view()->isHidden());
    }
}

// B, a friend of A, gives his cabin number in his profile: A's friends page
// lists him with "***" until B grants A his cabin, then with the number.
TEST(CallTabShipTest, AFriendsCabinShowsOnlyOnceGranted) {
    LocalShip localShip;
    ASSERT_TRUE(localShip.ok()) << "local ship in " << localShip.dir();
    testsupport::ScopedTempHome home;
    {
        messagestab::MessagesTabOnShip a(localShip, "calltab-f");
        ASSERT_TRUE(a.open());
        auto& harness = *a.harness;
        auto* tab = dynamic_cast<CVXCallConversationViewController*>(
            a.list->callConversationViewController().get());
        ASSERT_TRUE(tab);
        screentests::SecondPassenger b(localShip, a.ship->rest.baseURL(),
                                       LocalShip::kOtherPassenger);
        ASSERT_TRUE(b.loggedIn);
        ASSERT_TRUE(b.updateProfile([](CVXUserInfo& info) {
            info.setProperty("nickname", CVXValue("李雷"));
            info.setProperty("roomTelephone", CVXValue("8123"));
        }));
        auto bApplys = b.container->friendApplyManager();

        // A asks, B agrees: the friends page lists B under "L", masked.
        a.container->friendApplyManager()->applyAddUser(b.address, "你好", nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return bApplys->friendApplys().size() == 1; }));
        ASSERT_FALSE(bApplys->agreeUserApply(a.address()).isError());
        auto row = [&]() -> std::optional<CVXCallFriendRow> {
            return tab->friendsDataArray().objectAtSection("L", 0);
        };
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return a.container->friendManager()->isFriendWithIdentifier(b.address); }, 20));
        // A asks the ship for B's profile, as a login's roster step does.
        a.container->userManager()->userForIdentifier(b.address)->info()->immediateSynchronize();
        bool listed = harness.pumpUntil([&] { return row() && row()->name == "李雷"; }, 20);
        ASSERT_TRUE(listed);
        EXPECT_EQ(row()->roomTelephone, "***");

        // B grants A his cabin; A reads the grant; the next rebuild shows it
        // (nothing tells A of a grant: the test announces a friend change, as
        // the next one would).
        auto me = b.container->userManager()->userForIdentifier(a.address());
        std::atomic<int> granted{0};
        me->configPermissionSettingUsingBlock(
            [](const std::shared_ptr<CVXExpandoObject>& r) {
                r->setProperty("cabinvisible", CVXValue(true));
            },
            [&](const CVXStatusInfo& s) { granted = s.isError() ? 2 : 1; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return granted != 0; }));
        ASSERT_EQ(granted, 1);
        a.container->settingManager()->synchronizeCabinVisableWhenAcceptFriend(
            CVXInteractionTarget(kCVXTargetTypeUser, b.address));
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendChanged,
                                                            CVXValue::map({}));
                harness.pumpUntil([] { return false; }, 0.3);
                return row() && row()->roomTelephone == "8123";
            },
            20));
        platform::host::HeadlessHost::snapshot(*a.delegate->window(), "call-tab-friend-on-ship");
    }
}

}  // namespace
