// The chat's right-hand button and its back button on the local ship, as a
// passenger reaches them from the Messages tab: the welcome conversation's
// button opens the ship's public account on its page, a friend's opens his
// settings, and each shows that account's or friend's data and acts on it;
// leaving a chat while a voice message plays stops it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversation.h"
#include "messaging/settings/CVXSettingManager.h"
#include "messaging/voice/ZELAmrPlayer.h"
#include "modules/friends/CVXFriendManager.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/SharedAudioBackend.h"
#include "platform/uikit/NavigationItem.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/LocalShip.h"
#include "tests/support/TempHome.h"
#include "tests/ui/chat/MessagesTabOnShip.h"
#include "ui/chat/CVXChatMessageAudioCell.h"
#include "ui/chat/CVXConversationDetailViewController.h"
#include "ui/contacts/CVXFriendSettingTableViewController.h"
#include "ui/contacts/CVXPublicDetailTableViewController.h"

namespace {

using namespace platform::uikit;
using platform::host::HeadlessHost;
using testsupport::LocalShip;

const std::string kFriend = std::string(LocalShip::kOtherPassenger) + "@ship.local";

class ChatInfoShip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ship.ok()) << "local ship in " << ship.dir();
        // The other passenger is a friend who sent a voice message while
        // this one was away.
        const std::string seed = "bash '" + testsupport::sourceDir() +
                                 "/tools/ship/ship-chat-seed.sh' '" + ship.dir() + "' " +
                                 LocalShip::kOtherPassenger + " " + LocalShip::kPassenger +
                                 " 10000003 >'" + ship.dir() + "/seed.txt' 2>&1";
        ASSERT_EQ(std::system(seed.c_str()), 0) << std::ifstream(ship.dir() + "/seed.txt").rdbuf();
        std::filesystem::create_directories(home.root());
        sound->setOutputFile(home.root() / "played.wav");
        platform::media::setSharedAudioBackend(sound);
        app = std::make_unique<messagestab::MessagesTabOnShip>(ship, "chatinfo");
        ASSERT_TRUE(app->open());
    }
    void TearDown() override {
        ZELAmrPlayer::sharedInstance()->stop();
        app.reset();
        platform::media::setSharedAudioBackend(nullptr);
    }
    Harness& harness() { return *app->harness; }
    NavigationController& messagesStack() { return *app->list->navigationController(); }
    // Runs the main queue, transitions finished, until `done` or `seconds`.
    bool settled(const std::function<bool()>& done, double seconds = 20) {
        return harness().pumpUntil(
            [&] {
                ViewController::finishTransitions();
                return done();
            },
            seconds);
    }
    template <class T>
    std::shared_ptr<T> onTop() {
        auto* top = harness().topViewController();
        return top ? std::dynamic_pointer_cast<T>(top->shared_from_this()) : nullptr;
    }
    // Opens the conversation of the Messages tab's row with `peer` by its row.
    std::shared_ptr<CVXConversationDetailViewController> openChatWith(const std::string& peer) {
        int row = -1;
        settled([&] {
            const auto& shown = app->list->conversations();
            for (size_t i = 0; i < shown.size(); ++i) {
                if (shown[i]->target().identifier() == peer) {
                    row = int(i);
                }
            }
            return row >= 0;
        });
        if (row < 0) {
            ADD_FAILURE() << "no row with " << peer << " on the Messages tab";
            return nullptr;
        }
        app->list->view()->layoutIfNeeded();
        harness().selectRow(app->list->tableView(), IndexPath::forRow(row, 0));
        std::shared_ptr<CVXConversationDetailViewController> chat;
        settled([&] { return (chat = onTop<CVXConversationDetailViewController>()) != nullptr; });
        return chat;
    }
    // The chat's button at the right of its bar.
    void tapInfoButton(CVXConversationDetailViewController& chat) {
        harness().tap(chat.settingButton());
    }
    void tapBackButton(ViewController& screen) {
        auto item = screen.navigationItem().leftBarButtonItem();
        ASSERT_TRUE(item && item->customView());
        harness().tap(*item->customView());
    }

    LocalShip ship;
    testsupport::ScopedTempHome home;
    std::shared_ptr<platform::media::FileAudioBackend> sound =
        std::make_shared<platform::media::FileAudioBackend>();
    std::unique_ptr<messagestab::MessagesTabOnShip> app;
};

TEST_F(ChatInfoShip, TheWelcomeChatsButtonOpensTheAccountsPageWhoseSwitchesAndSendAct) {
    ASSERT_TRUE(settled([&] { return !app->list->conversations().empty(); }));
    // The first row: the ship's welcome from its public account.
    const auto welcome = app->list->conversations().front()->target();
    ASSERT_EQ(welcome.type(), kCVXTargetTypePublic);
    auto chat = openChatWith(welcome.identifier().value_or(""));
    ASSERT_TRUE(chat);
    const size_t chatDepth = messagesStack().viewControllers().size();

    tapInfoButton(*chat);
    std::shared_ptr<CVXPublicDetailTableViewController> page;
    ASSERT_TRUE(settled([&] {
        page = onTop<CVXPublicDetailTableViewController>();
        return page && page->groupDescriptView()->titleLabel().text() == "Cruise Info";
    })) << (page ? page->groupDescriptView()->titleLabel().text() : "no page");
    ASSERT_TRUE(page->publicAccount());
    EXPECT_EQ(page->publicAccount()->target(), welcome);
    EXPECT_EQ(page->groupDescriptView()->flagLabel().text(), "官方号");
    EXPECT_NE(page->groupDescriptView()->contentLabel().text(), "描述");
    // No stored setting: the account's conversation is pinned and announced.
    EXPECT_TRUE(page->messageTopSwitch->isOn());
    EXPECT_TRUE(page->messageNewSwitch->isOn());
    HeadlessHost::snapshot(*app->delegate->window(), "chat-public-page");

    auto settings = app->container->settingManager();
    harness().tap(*page->messageNewSwitch);
    EXPECT_FALSE(
        settings->notifySettingInfoForTarget(welcome)->property("enableMessageNotify").toBool());
    harness().tap(*page->messageTopSwitch);
    EXPECT_FALSE(
        settings->notifySettingInfoForTarget(welcome)->property("enableFixMessageAtTop").toBool());

    // 发消息 goes back to the chat it came from rather than opening another.
    harness().tap(*page->sendmessageButton);
    ASSERT_TRUE(settled([&] {
        return dynamic_cast<CVXConversationDetailViewController*>(harness().topViewController()) ==
               chat.get();
    }));
    EXPECT_EQ(messagesStack().viewControllers().size(), chatDepth);
}

TEST_F(ChatInfoShip, AFriendsChatButtonOpensHisSettingsWhoseSwitchesAndDeleteAct) {
    auto chat = openChatWith(kFriend);
    ASSERT_TRUE(chat);
    tapInfoButton(*chat);
    std::shared_ptr<CVXFriendSettingTableViewController> settings;
    ASSERT_TRUE(settled(
        [&] { return (settings = onTop<CVXFriendSettingTableViewController>()) != nullptr; }));
    ASSERT_TRUE(settings->friendObject());
    EXPECT_EQ(settings->friendObject()->target(), chat->conversation()->target());
    // His stored settings: announced, not pinned, not on the black list.
    EXPECT_TRUE(settings->messageNewSwitch->isOn());
    EXPECT_FALSE(settings->messageTopSwitch->isOn());
    EXPECT_FALSE(settings->blackListSwitch->isOn());
    for (const auto& s : {settings->messageNewSwitch, settings->messageTopSwitch,
                          settings->blackListSwitch, settings->canCabinLookedSwitch}) {
        EXPECT_TRUE(s->isEnabled());
    }
    EXPECT_TRUE(settings->deleteButton->isEnabled());
    HeadlessHost::snapshot(*app->delegate->window(), "chat-friend-settings");
    // The removal button's row has no line under it: its bottom edge, right
    // of the button, is as dark as the background just above.
    {
        auto* row = settings->deleteButton->superview()->superview();
        ASSERT_TRUE(row);
        auto window = app->delegate->window();
        auto bitmap = HeadlessHost::render(*window);
        auto brightness = [&](double y) {
            uint32_t p = bitmap->pixelAtPoint(
                row->convertPointToView({row->bounds().size.width - 10, y}, window.get()));
            return int(p >> 24) + int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF);
        };
        const double bottom = row->bounds().size.height;
        EXPECT_LT(brightness(bottom - 0.25), brightness(bottom - 4) + 60);
    }

    auto stored = [&](const char* key) {
        return app->container->settingManager()
            ->notifySettingInfoForTarget(chat->conversation()->target())
            ->property(key)
            .toBool();
    };
    harness().tap(*settings->messageTopSwitch);
    EXPECT_TRUE(stored("enableFixMessageAtTop"));
    harness().tap(*settings->messageNewSwitch);
    EXPECT_FALSE(stored("enableMessageNotify"));
    // The black list asks first; 取消 leaves him off it.
    harness().tap(*settings->blackListSwitch);
    ASSERT_TRUE(settled([&] { return harness().shownAlert() != nullptr; }, 5));
    EXPECT_EQ(harness().shownAlert()->alertMessage(), "确定要加入黑名单吗?");
    ASSERT_TRUE(harness().pressAlertButton("取消"));
    EXPECT_FALSE(settings->blackListSwitch->isOn());
    EXPECT_FALSE(settings->friendObject()->isInBlacklist());

    // 删除好友 ends the friendship on the ship and returns to the Messages tab.
    harness().tap(*settings->deleteButton);
    ASSERT_TRUE(settled([&] { return harness().topViewController() == app->list.get(); }, 30));
    // The ship answers the removal before its roster push takes him off the list.
    EXPECT_TRUE(settled(
        [&] { return !app->container->friendManager()->isFriendWithIdentifier(kFriend); }, 30));
}

TEST_F(ChatInfoShip, LeavingAChatWithItsBackButtonStopsTheVoiceThatPlays) {
    auto chat = openChatWith(kFriend);
    ASSERT_TRUE(chat);
    std::shared_ptr<CVXChatMessageAudioCell> voice;
    ASSERT_TRUE(settled([&] {
        chat->view()->layoutIfNeeded();
        for (const auto& cell : chat->historyTableView().visibleCells()) {
            if (auto audio = std::dynamic_pointer_cast<CVXChatMessageAudioCell>(cell)) {
                voice = audio;
            }
        }
        return voice != nullptr;
    }));
    harness().tap(*voice->foreGroundView());
    ASSERT_TRUE(settled([&] {
        auto playing = ZELAmrPlayer::sharedInstance()->currentIdentifier();
        return playing && !playing->empty() && voice->voiceImageView()->isAnimating();
    }));

    tapBackButton(*chat);
    ASSERT_TRUE(settled([&] { return harness().topViewController() == app->list.get(); }));
    EXPECT_FALSE(ZELAmrPlayer::sharedInstance()->currentIdentifier().has_value());
    EXPECT_FALSE(voice->voiceImageView()->isAnimating());
}

}  // namespace
