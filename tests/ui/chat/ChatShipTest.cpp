// The chat screen of the running application on the local ship: a friend
// writes, the passenger taps the conversation on the Messages tab, reads,
// writes back with the keys, sends a photo and holds to talk; the friend gets
// each (the voice as an AMR file that decodes), and his
// long and markup-like texts show live as he sent them; a call from the chat
// rings the friend's phone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "channels/request/CVXRequestTypeCode.h"
#include "channels/sip/SIPPhone.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "messaging/CVXMessager.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "messaging/voice/VoiceConversion.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/groups/CVXGroup.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/SharedAudioBackend.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/NavigationController.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/EventLog.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"
#include "tests/ui/chat/MessagesTabOnShip.h"
#include "ui/chat/CVXConversationCell.h"
#include "ui/chat/CVXConversationDetailViewController.h"
#include "ui/chat/CVXConversationListViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"

namespace {

using namespace platform::uikit;
using testsupport::LocalShip;

struct RingingPhone : SIPPhoneDelegate {
    void sipPhoneDidReciveNewSession(SIPPhone&, const std::shared_ptr<SIPSession>&) override {
        ++rings;
    }
    std::atomic<int> rings{0};
};

std::string bodyOf(const std::shared_ptr<CVXMessage>& row) {
    auto m = std::dynamic_pointer_cast<CVXChatMessage>(row);
    auto text = m ? std::dynamic_pointer_cast<CVXTextContent>(m->content()) : nullptr;
    return text ? text->body() : std::string();
}

// B's stored messages from A of a content kind, as B's store holds them.
std::vector<std::shared_ptr<CVXChatMessage>> storedFrom(CVXDataStorager& store,
                                                        const std::string& peer) {
    CVXStatusInfo error;
    std::vector<std::shared_ptr<CVXChatMessage>> out;
    for (const auto& v : store.objectsForType(kCVXRecordTypeMessage, error)) {
        auto m = v.object<CVXChatMessage>();
        if (m && m->peer().starts_with(peer) && !m->property("isOutgoing").toBool()) {
            out.push_back(m);
        }
    }
    return out;
}

// Taps the Messages tab's row of a conversation once it shows, and answers
// the chat it opened (null when none).
CVXConversationDetailViewController* tapRow(Harness& harness,
                                            CVXConversationListViewController& list,
                                            const std::string& peer) {
    CVXConversationCell* row = nullptr;
    harness.pumpUntil(
        [&] {
            list.view()->layoutIfNeeded();
            const auto& shown = list.conversations();
            for (size_t i = 0; i < shown.size(); ++i) {
                if (shown[i]->target().identifier() == peer) {
                    row = dynamic_cast<CVXConversationCell*>(
                        list.tableView()
                            .cellForRowAtIndexPath(NSIndexPath::forRow(int(i), 0))
                            .get());
                }
            }
            return row != nullptr;
        },
        10);
    if (row == nullptr) {
        return nullptr;
    }
    harness.tap(*row);
    ViewController::finishTransitions();
    auto* nav = list.navigationController();
    return nav ? dynamic_cast<CVXConversationDetailViewController*>(nav->topViewController())
               : nullptr;
}

TEST(ChatShipTest, AFriendsConversationOpensFromTheListAndBothWaysShowAsSent) {
    LocalShip localShip;
    ASSERT_TRUE(localShip.ok()) << "local ship in " << localShip.dir();
    testsupport::ScopedTempHome home;
    // The microphone: a steady tone, delivered as fast as a device would.
    auto sound = std::make_shared<platform::media::FileAudioBackend>();
    sound->setInputTone(440, 0.4);
    platform::media::setSharedAudioBackend(sound);
    {
        messagestab::MessagesTabOnShip a(localShip, "chat-a");
        ASSERT_TRUE(a.open());
        auto container = a.container;
        auto delegate = a.delegate;
        auto& harness = *a.harness;
        auto tabs = a.tabs;
        auto* list = a.list.get();
        auto& phone = a.phone;
        const std::string aAddress = a.address();

        // B, with his own store and bus, becomes A's friend.
        messagingtest::Passenger b(localShip, LocalShip::kOtherPassenger);
        ASSERT_TRUE(b.loggedIn);
        auto bBus = CVXEventBus::create();
        b.archiver->setEventBus(bBus);
        auto ringing = std::make_shared<RingingPhone>();
        b.phone.phone->addDelegate(ringing, nullptr);
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeRosterApplyAdd);
        request->setProperty("peer", aAddress);
        std::atomic<bool> asked{false};
        b.infrastructure->requestChannel()->postRequest(request,
                                                        [&](CVXResponsePtr) { asked = true; });
        ASSERT_TRUE(harness.pumpUntil([&] { return asked.load(); }, 10));
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return container->friendApplyManager()->unreadApplyCount() > 0; }, 10));
        std::atomic<int> agreed{0};
        container->friendApplyManager()->agreeUserApply(
            b.address, [&](CVXStatusInfo s) { agreed = s.isError() ? 2 : 1; });
        ASSERT_TRUE(harness.pumpUntil([&] { return agreed != 0; }, 10));
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return container->friendManager()->isFriendWithIdentifier(b.address); }, 10));

        auto toA = CVXMessager::create(b.infrastructure,
                                       CVXInteractionTarget(kCVXTargetTypeUser, aAddress), b.files,
                                       b.archiver);
        toA->activate();
        auto bSends = [&](const std::string& text) {
            std::atomic<int> sent{0};
            toA->sendTextMessage(text,
                                 [&](bool ok, std::optional<std::string>) { sent = ok ? 1 : 2; });
            return harness.pumpUntil([&] { return sent != 0; }, 20) && sent == 1;
        };
        ASSERT_TRUE(bSends("ahoy [微笑]"));

        // A taps B's row on the Messages tab: the chat opens with B's text.
        auto* chat = tapRow(harness, *list, b.address);
        ASSERT_TRUE(chat) << "the row opens the chat";
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                return !chat->messageHistories().empty() &&
                       bodyOf(chat->messageHistories().back()) == "ahoy [微笑]";
            },
            10));

        // A writes back with the keys; it shows at the bottom and B gets it.
        auto& bar = chat->messageInputView();
        harness.tap(bar.inputTextView());
        harness.type("hello Ben");
        harness.pressReturn();
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return bodyOf(chat->messageHistories().back()) == "hello Ben"; }, 10));
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                for (const auto& m : storedFrom(*b.infrastructure->dataStorager(), aAddress)) {
                    if (bodyOf(m) == "hello Ben") {
                        return true;
                    }
                }
                return false;
            },
            20))
            << "B got A's text";

        // B's 64 KiB and markup-like texts show live as sent.
        const std::string huge(64 * 1024, 'w');
        for (const std::string& text : {huge, std::string("<b>&amp;%@</b>")}) {
            ASSERT_TRUE(bSends(text));
            ASSERT_TRUE(harness.pumpUntil(
                [&] { return bodyOf(chat->messageHistories().back()) == text; }, 20))
                << text.size();
        }
        platform::host::HeadlessHost::snapshot(*delegate->window(), "chat-on-ship");

        // A sends a photo: B gets an image message.
        auto photo = platform::graphics::Image::filled(0xff2e96d2, {120, 80});
        chat->showResendImages({photo});
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                for (const auto& m : storedFrom(*b.infrastructure->dataStorager(), aAddress)) {
                    if (m->content() && m->content()->type() == kCVXContentTypeImage) {
                        return true;
                    }
                }
                return false;
            },
            30))
            << "B got A's photo";
        EXPECT_TRUE(harness.pumpUntil([&] { return chat->sendingOverlayCount() == 0; }, 10));

        // A holds to talk for a second and a half: B gets an AMR file that
        // decodes to about as many 20 ms frames.
        harness.tap(bar.voiceButton());
        auto finger = harness.press(bar.speakButton());
        harness.pumpUntil([] { return false; }, 1.5);
        harness.release(finger);
        std::shared_ptr<CVXAudioContent> voice;
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                for (const auto& m : storedFrom(*b.infrastructure->dataStorager(), aAddress)) {
                    if (auto c = std::dynamic_pointer_cast<CVXAudioContent>(m->content())) {
                        voice = c;
                    }
                }
                return voice != nullptr;
            },
            30))
            << "B got A's voice message";
        EXPECT_GE(voice->duration(), 1);
        auto amr = std::make_shared<std::optional<std::filesystem::path>>();
        std::atomic<int> fetched{0};
        b.files->requestAudioForIdentifier(
            voice->resource(),
            [&fetched, amr](bool failed, std::optional<std::filesystem::path> p) {
                *amr = std::move(p);
                fetched = failed ? 2 : 1;
            });
        ASSERT_TRUE(harness.pumpUntil([&] { return fetched != 0; }, 20));
        ASSERT_TRUE(fetched == 1 && *amr);
        const int frames =
            amrDecodeToWaveFile((*amr)->string(), (home.root() / "voice-at-b.wav").string());
        EXPECT_GT(frames, 50) << "1.5 s of the tone, 20 ms a frame";
        EXPECT_LT(frames, 150);

        // A calls from the chat: after the confirmation, B's phone rings.
        harness.tap(chat->callButton());
        ASSERT_TRUE(harness.pressAlertButton("确定"));
        EXPECT_TRUE(harness.pumpUntil([&] { return ringing->rings.load() > 0; }, 20))
            << "B's phone rings";
        harness.pumpUntil([&] { return tabs->presentedViewController() != nullptr; }, 5);
        if (auto session = phone.phone->currentSession()) {
            session->exit();
        }
        harness.pumpUntil([] { return false; }, 1);
        b.phone.phone->removeDelegate(ringing);
        shipmodules::LogoutAnswer out;
        container->authorizationManager()->unauthorizeWithCallback(out.block());
        harness.pumpUntil([&] { return list->conversations().empty(); }, 10);
        toA->deactivate();
    }
    platform::media::setSharedAudioBackend(nullptr);
}

// The group the ship's tool made (its owner 10000002 invited A and 10000003,
// then removed 10000003): A taps its row, the chat's title counts the two
// members the group service holds; when the owner dissolves the group, the
// chat closes back to the list.
TEST(ChatShipTest, AGroupChatCountsItsMembersAndClosesWhenTheGroupIsDissolved) {
    LocalShip localShip;
    ASSERT_TRUE(localShip.ok()) << "local ship in " << localShip.dir();
    testsupport::ScopedTempHome home;
    const std::string seed = "bash '" + testsupport::sourceDir() +
                             "/tools/ship/ship-chat-seed.sh' '" + localShip.dir() +
                             "' 10000002 10000001 10000003 2>&1";
    std::string group;
    {
        FILE* out = popen(seed.c_str(), "r");
        ASSERT_TRUE(out);
        char line[256];
        while (fgets(line, sizeof line, out)) {
            if (std::strncmp(line, "group ", 6) == 0) {
                group = std::string(line + 6);
                group.erase(group.find_last_not_of("\n") + 1);
            }
        }
        ASSERT_EQ(pclose(out), 0);
    }
    ASSERT_FALSE(group.empty());
    {
        messagestab::MessagesTabOnShip a(localShip, "chat-group-a");
        ASSERT_TRUE(a.open());
        auto& harness = *a.harness;
        auto* nav = dynamic_cast<NavigationController*>(a.tabs->viewControllers().front().get());
        auto groups = a.container->groupManager();
        // The members as the group service counts them, once A's module fetched them.
        ASSERT_TRUE(harness.pumpUntil(
            [&] {
                auto g = groups ? groups->groupForIdentifier(group) : nullptr;
                auto info = g ? g->info() : nullptr;
                auto record = info ? info->storedObject() : nullptr;
                return record && record->property("memberCount").toInt64() == 2;
            },
            20));
        auto* chat = tapRow(harness, *a.list, group);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->navigationItem().title(), "\u2068甲板派对\u2069(2)");

        // The owner dissolves it, through the group service as his client would.
        const std::filesystem::path spool =
            std::filesystem::path(localShip.dir()) / "xmpp" / "groups";
        std::ofstream(spool / ".new")
            << "<iq type=\"set\" id=\"d1\" from=\"10000002@ship.local\" to=\"" << group
            << "\"><x xmlns=\"http://xmlns.corvex.im/protocol/group#owner\"><destroy/></x></iq>\n";
        std::filesystem::rename(spool / ".new", spool / "destroy.xml");
        EXPECT_TRUE(harness.pumpUntil(
            [&] {
                ViewController::finishTransitions();
                return nav->topViewController() == a.list.get();
            },
            20))
            << "the dissolved group's chat closes";
    }
}

}  // namespace
