// A passenger's chat with pictures, voice and group notices on the local
// ship: the ship's tool sends him, before his login, another passenger's
// photo and voice message and that passenger's group changes (an invitation
// of him and a third, the joins, the third removed); after the login his
// store holds them, and the chat rows built through the row factory show the
// thumbnail fetched from the ship, play the voice (the icon animates, the
// message is stored as played) and read the notices. A picture whose
// resource is missing or not a picture stops its spinner; nothing else is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/CVXDataStorager.h"
#include "core/CorvexManager.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/voice/ZELAmrPlayer.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/SharedAudioBackend.h"
#include "platform/net/NetworkInfo.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipContainer.h"
#include "tests/support/TempHome.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatMessageAudioCell.h"
#include "ui/chat/CVXChatMessageImageCell.h"
#include "ui/chat/CVXGroupMemberChangedCell.h"
#include "ui/chat/CVXImageViewer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LocalShip;
namespace fs = std::filesystem;

// What the chat screen does when a received voice is played: stores it as played.
struct MarksPlayed : chatrows::RecordingDelegate {
    // Has to be set before any play is reported, because CVXPlayAction uses it without a null
    // check. The test sets it before the table first loads its rows.
    std::shared_ptr<CVXMessageArchiver> archiver;
    void CVXPlayAction(const std::shared_ptr<CVXMessage>& message) override {
        // The base call stays because the test later counts the entries of `played`, and this
        // override adds none of its own.
        RecordingDelegate::CVXPlayAction(message);
        message->setStatus(kCVXMessageStatusPlayed);
        // Setting the status touches only the object in hand. The test looks the message up in the
        // store again, so the change has to go through the archiver to be seen there.
        archiver->updateMessage(message);
    }
};

// A chat message from `from` as the ship's tools spool it.
void spoolPicture(const LocalShip& ship, const std::string& id, const std::string& resource) {
    // The texts are joined in without escaping, so id and resource must hold no quotes, angle
    // brackets or ampersands. The same id stands in the attribute, in the identifier element and
    // in the spool file's name, and the test later finds the stored message by it.
    const std::string text =
        "<message type=\"chat\" from=\"10000002@ship.local\" to=\"10000001@ship.local\" id=\"" +
        id + "\"><body>{\"resource\":\"" + resource +
        "\",\"size\":10,\"width\":640,\"height\":960}</body><x "
        "xmlns=\"http://xmlns.corvex.im/protocol/message#extension\"><contentType>image/png</"
        "contentType></x><identifier>" +
        id + "</identifier></message>";
    const fs::path spool = fs::path(ship.dir()) / "xmpp" / "broadcast";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the rename. The .xml name therefore appears only with the whole text behind it. Both
    // names lie in one directory, which keeps the rename within one file system.
    std::ofstream(spool / ".new") << text;
    fs::rename(spool / ".new", spool / (id + ".xml"));
}

// Reads the store afresh on each call, which lets the polling conditions below notice messages
// that arrive meanwhile. Records that hold no CVXMessage are left out.
std::vector<std::shared_ptr<CVXMessage>> stored(CVXDataStorager& store) {
    CVXStatusInfo error;
    std::vector<std::shared_ptr<CVXMessage>> out;
    for (const auto& v : store.objectsForType(kCVXRecordTypeMessage, error)) {
        if (auto m = v.object<CVXMessage>()) {
            out.push_back(m);
        }
    }
    return out;
}

// Returns the first stored message that is a T and satisfies match, or null when there is none.
// The type is checked first, so match never sees a message of another class. Callers name T
// explicitly, since it cannot be deduced from a lambda passed as std::function.
template <class T>
std::shared_ptr<T> findStored(CVXDataStorager& store, const std::function<bool(T&)>& match) {
    for (const auto& m : stored(store)) {
        if (auto typed = std::dynamic_pointer_cast<T>(m); typed && match(*typed)) {
            return typed;
        }
    }
    return nullptr;
}

// A message without content gives 0 instead of dereferencing null, so a search by content kind can
// run over every chat message in the store.
CVXFourCC contentKind(const CVXChatMessage& m) {
    return m.content() ? m.content()->type() : 0;
}

TEST(ChatCellsShip, APhotoAVoiceAndGroupNoticesSentBeforeTheLoginShowInTheChat) {
    LocalShip ship;
    ASSERT_TRUE(ship.ok()) << "local ship in " << ship.dir();
    testsupport::ScopedTempHome home;
    fs::create_directories(home.root());
    auto sound = std::make_shared<platform::media::FileAudioBackend>();
    sound->setOutputFile(home.root() / "played.wav");
    platform::media::setSharedAudioBackend(sound);
    platform::net::NetworkInfo::setCurrent(
        std::make_shared<platform::net::FixedNetworkInfo>("CorvexShip", true));

    // B's side, played by the ship's tool while A is away.
    const std::string seed = "bash '" + testsupport::sourceDir() +
                             "/tools/ship/ship-chat-seed.sh' '" + ship.dir() +
                             "' 10000002 10000001 10000003 >'" + ship.dir() + "/seed.txt' 2>&1";
    // std::system returns once the script has ended, so its messages are handed over before the
    // login starts. The script's output goes to seed.txt, which is printed if the exit status is
    // not 0.
    ASSERT_EQ(std::system(seed.c_str()), 0) << std::ifstream(ship.dir() + "/seed.txt").rdbuf();
    spoolPicture(ship, "seed-missing", "res-nothing-here");
    spoolPicture(ship, "seed-corrupt", "res-welcome");  // "welcome aboard": not a picture

    // Declared outside the block below so that it outlives the container that is built on it.
    sippeers::TestPhone phone("chatcells-a");
    {
        // The block ends the container's life before the phone's, and before the shared audio
        // backend and network info are reset at the end of the test.
        testsupport::ShipContainer a(ship, phone.phone, true);
        ASSERT_TRUE(a.ok());
        shipmodules::LoginAnswer answer;
        a.container->authorizationManager<CVXAuthorizationManager>()->authorizeWithLoginname(
            LocalShip::kPassenger, ship.password(LocalShip::kPassenger), answer.block());
        // The login answers through the block handed over above, so the test waits up to 20
        // seconds for it. The store is used only after an answer without error.
        ASSERT_FALSE(std::get<0>(answer.wait(20s)).isError());
        auto& store = *a.infrastructure->dataStorager();
        // These lookups search the store on each call and give null until the message is there.
        // The photo is matched by an id prefix and the voice by its content kind, whereas the two
        // spooled pictures have ids chosen by this test.
        auto photo = [&] {
            return findStored<CVXChatMessage>(
                store, [](CVXChatMessage& m) { return m.identifier().starts_with("seed-photo-"); });
        };
        auto voice = [&] {
            return findStored<CVXChatMessage>(
                store, [](CVXChatMessage& m) { return contentKind(m) == kCVXContentTypeAudio; });
        };
        // If several notices of one kind are stored, this gives the first one found.
        auto notice = [&](CVXFourCC kind) {
            return findStored<CVXNotificationMessage>(
                store, [kind](CVXNotificationMessage& n) { return n.notificationType() == kind; });
        };
        auto byId = [&](const std::string& id) {
            return findStored<CVXChatMessage>(
                store, [&id](CVXChatMessage& m) { return m.identifier() == id; });
        };
        // Waits by running the main queue, so that work posted to it can go on meanwhile. All six
        // messages are required because the rows below dereference them. The texts streamed after
        // the condition are evaluated only when it fails, and they show which message did not
        // come.
        ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
            [&] {
                return photo() && voice() && byId("seed-missing") && byId("seed-corrupt") &&
                       notice(kCVXNotificationMemberInvited) &&
                       notice(kCVXNotificationMemberKicked);
            },
            30s))
            << "photo " << (photo() != nullptr) << " voice " << (voice() != nullptr) << " missing "
            << (byId("seed-missing") != nullptr) << " corrupt " << (byId("seed-corrupt") != nullptr)
            << " invited " << (notice(kCVXNotificationMemberInvited) != nullptr) << " kicked "
            << (notice(kCVXNotificationMemberKicked) != nullptr) << " of " <<
            [&] {
                std::string all;
                for (const auto& m : stored(store)) {
                    all += m->identifier() + "/" + m->peer() + " ";
                }
                return all;
            }()
            << "; " << std::ifstream(ship.dir() + "/seed.txt").rdbuf();
        // photo() cannot be null here after the wait above. The cast gives null if the content is
        // of another class, which the next line catches.
        auto image = std::dynamic_pointer_cast<CVXImageContent>(photo()->content());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 640);
        EXPECT_EQ(std::dynamic_pointer_cast<CVXAudioContent>(voice()->content())->duration(), 3);

        // The rows, through the factory, as the chat screen shows them.
        auto window = UIWindow::create({0, 0, 320, 568});
        platform::uikit::Harness harness(window);
        auto screen = std::make_shared<UIViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        auto table = UITableView::create(screen->view()->bounds());
        table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
        auto background = UIImageView::create(table->bounds());
        background->setImage(UIImage::named("background"));
        table->setBackgroundView(background);
        screen->view()->addSubview(table);
        auto feed = std::make_shared<chatrows::ChatFeed>();
        auto marks = std::make_shared<MarksPlayed>();
        // Set before the rows load, since a tap on the voice ends in MarksPlayed::CVXPlayAction.
        marks->archiver = a.container->messageArchiver();
        marks->answered.insert(kCVXPlayActionName);
        feed->delegate = marks;
        feed->manager = CVXMessageCellManager::managerForTableView(table);
        table->setDataSource(feed);
        table->setDelegate(feed);
        // The order fixes the row numbers used below: 0 the photo, 1 the voice, 2 the invitation,
        // 3 the removal, 4 the missing picture and 5 the corrupt one. A change here needs the same
        // change in each cell() call.
        feed->messages = {photo(),
                          voice(),
                          notice(kCVXNotificationMemberInvited),
                          notice(kCVXNotificationMemberKicked),
                          byId("seed-missing"),
                          byId("seed-corrupt")};
        table->reloadData();
        window->layoutIfNeeded();
        // Looks the cell up on each call, so it also finds the one that stands in a row after a
        // reload.
        auto cell = [&](int row) { return table->cellForRowAtIndexPath({0, row}); };
        auto picture = std::dynamic_pointer_cast<CVXChatMessageImageCell>(cell(0));
        auto missing = std::dynamic_pointer_cast<CVXChatMessageImageCell>(cell(4));
        auto corrupt = std::dynamic_pointer_cast<CVXChatMessageImageCell>(cell(5));
        ASSERT_TRUE(picture && missing && corrupt);
        // The good picture is awaited by isLoaded, the two others by their spinners. A stopped
        // spinner alone does not tell success from failure, hence the two isLoaded checks that
        // follow.
        ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
            [&] {
                return picture->otherViews().isLoaded &&
                       !missing->otherViews().indicatorView->isAnimating() &&
                       !corrupt->otherViews().indicatorView->isAnimating();
            },
            20s));
        EXPECT_FALSE(missing->otherViews().isLoaded);
        EXPECT_FALSE(corrupt->otherViews().isLoaded);
        // The thumbnail is the ship's photo: its sky at the top, scaled to the bubble.
        auto thumbnail = picture->otherViews().imageView->image();
        ASSERT_TRUE(thumbnail);
        // The bubble's height is capped at a fifth of the screen's 568 points, 113.6. The width
        // follows the photo's proportions: 113.6 * 640 / 960 = 75.7.
        EXPECT_NEAR(thumbnail->size().width, 75.7, 0.5);
        // Sampled in the middle of the width and a few rows down, away from the corners that the
        // bubble's outline cuts off.
        const uint32_t sky = thumbnail->bitmap()->pixel(thumbnail->bitmap()->width() / 2, 8);
        // A pixel is 0xRRGGBBAA, so the shift by 8 with the mask gives blue and the shift by 24
        // gives red. For 0x4080C0FF that compares 0xC0 with 0x40.
        EXPECT_GT(sky >> 8 & 0xFF, sky >> 24);  // more blue than red

        // The notices name the passenger as "你" and the others by name or nickname.
        auto invited = std::dynamic_pointer_cast<CVXGroupMemberChangedCell>(cell(2));
        auto kicked = std::dynamic_pointer_cast<CVXGroupMemberChangedCell>(cell(3));
        ASSERT_TRUE(invited && kicked);
        ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
            [&] {
                auto shown = std::dynamic_pointer_cast<CVXGroupMemberChangedCell>(cell(2));
                return shown &&
                       shown->tipLabel()->text().find("邀请你、\u2068Cai Deck\u2069加入了群聊") !=
                           std::string::npos &&
                       !shown->tipLabel()->text().starts_with("邀请");
            },
            20s))
            << invited->tipLabel()->text();
        EXPECT_EQ(kicked->tipLabel()->text(), "\u2068Cai Deck\u2069被踢出了群聊");

        // The voice: a tap fetches and plays it; the icon animates; stored as played.
        auto audio = std::dynamic_pointer_cast<CVXChatMessageAudioCell>(cell(1));
        ASSERT_TRUE(audio);
        // The dot marks a received voice not yet played, so this has to be checked before the tap.
        EXPECT_FALSE(audio->unReadMarkLabel()->isHidden());
        harness.tap(*audio->foreGroundView());
        // The file is fetched from the ship before it can play, so the animation may start well
        // after the tap.
        EXPECT_TRUE(platform::dispatch::runMainQueueUntil(
            [&] { return audio->voiceImageView()->isAnimating(); }, 20s));
        EXPECT_EQ(marks->played.size(), 1u);
        // Checks the store's message rather than the delegate's, which shows that the new status
        // went through the archiver.
        EXPECT_TRUE(platform::dispatch::runMainQueueUntil(
            [&] { return voice() && voice()->status() == kCVXMessageStatusPlayed; }, 10s));
        platform::host::HeadlessHost::snapshot(*window, "chat-cells-ship");
        // Ends playback before the shared audio backend is taken away below.
        ZELAmrPlayer::sharedInstance()->stop();

        // A tap on the thumbnail opens the whole photo.
        harness.tap(*picture->foreGroundView());
        auto viewer = CVXImageViewer::defaultViewer();
        EXPECT_FALSE(viewer->isHidden());
        ASSERT_TRUE(viewer->imageView()->image());
        // The viewer shows the full 640 pixels, not the reduced thumbnail of the row.
        EXPECT_EQ(viewer->imageView()->image()->bitmap()->width(), 640);
        // The viewer is one shared object, so it is hidden again for whatever uses it next.
        viewer->setHidden(true);
        // Detaches the feed while the feed, its messages and the container are still alive.
        table->setDataSource({});
    }
    // Both settings are shared by the whole process, so they are cleared for the tests that
    // follow.
    platform::media::setSharedAudioBackend(nullptr);
    platform::net::NetworkInfo::setCurrent(nullptr);
}

}  // namespace
