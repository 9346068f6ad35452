// A photo picked in the album grid goes out as the chat sends pictures
// (JPEG bytes under a ".png" name, uploaded first) through A's real sender
// on the local ship; B, on a bare stream, receives the message and
// downloads the same bytes, which decode to the same pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>

#include "core/CVXGuid.h"
#include "messaging/CVXMessager.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Harness.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/support/ShipLogin.h"
#include "tests/ui/photos/PhotoFixtures.h"
#include "ui/photos/LXAlbumsViewController.h"
#include "ui/photos/LXAssetsViewController.h"

namespace {

using namespace platform::uikit;
using messagingtest::Passenger;
using testsupport::LocalShip;
using testsupport::waitUntil;
using namespace std::chrono_literals;

// Drives the picker and the chat sender on the test thread while a second account listens on a
// queue of its own. OnePhoto is the window's root controller as well as the picker's data source
// and delegate, so the picked asset ends up in a field the test can read. Inbox gathers message
// bodies behind a mutex until the test polls them. The order matters: B is connected, listening
// and present before A sends, and the download asks for the resource name taken from the body B
// received.
struct OnePhoto : ViewController,
                  LXAssetsPickerControllerDataSource,
                  LXAssetsPickerControllerDelegate {
    LXAssets picked;
    std::optional<size_t> numberOfItemsToSelectInAssetsPickerController(
        LXAssetsPickerController&) override {
        // A limit of one matches the later check that exactly one asset comes back.
        return 1;
    }
    std::optional<LXFilter> filterOfAssetsPickerController(LXAssetsPickerController&) override {
        return LXFilter::filterWithType(0);
    }
    void assetsPickerControllerDidFinishPickingAssets(LXAssetsPickerController& p,
                                                      const LXAssets& assets) override {
        // Keeps the assets beyond the picker's dismissal, because the test reads them only
        // afterwards.
        picked = assets;
        p.dismissViewControllerAnimated(false);
    }
    void assetsPickerControllerDidCancel(LXAssetsPickerController&) override {}
    void assetsPickerControllerFailedWithError(LXAssetsPickerController&, const LXError&) override {
    }
};

// The bodies of the chat messages a bare stream receives.
struct Inbox : XMPPStreamDelegate {
    std::mutex mutex;
    std::vector<std::string> bodies;
    void xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr message) override {
        if (auto body = message->childText("body")) {
            // Delivery uses the queue given to addDelegate, while first() is polled by the test,
            // so both sides take the lock. A message without a body is not recorded.
            std::lock_guard lock(mutex);
            bodies.push_back(*body);
        }
    }
    // Hands out a copy, which stays valid after the lock is released; an empty inbox gives
    // nullopt, so the test can poll it.
    std::optional<std::string> first() {
        std::lock_guard lock(mutex);
        return bodies.empty() ? std::nullopt : std::optional(bodies.front());
    }
};

class PhotoShipTest : public messagingtest::ShipMessagingTest {};

TEST_F(PhotoShipTest, APickedPhotoReachesABareStreamWithItsPixels) {
    // The library must exist before the picker is presented: the two albums and three photos
    // waited for below come from it.
    photofixtures::makeLibrary();
    Passenger a(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    bool connected = false;
    const std::string bAddress = std::string(LocalShip::kOtherPassenger) + "@ship.local";
    auto stream = testsupport::connectToShip(
        *ship_, bAddress + "/deck", ship_->password(LocalShip::kOtherPassenger), connected);
    ASSERT_TRUE(connected);
    auto inbox = std::make_shared<Inbox>();
    auto queue = platform::dispatch::Queue::createSerial("bare.inbox");
    // The delegate is attached before the presence goes out, so no message can arrive while nobody
    // is listening.
    stream->addDelegate(inbox, queue);
    // A sends to the address without "/deck". An XMPP server routes such messages to resources
    // that have announced themselves, hence the presence before the send.
    stream->sendElement(XMPPElement::make("presence"));

    // The passenger picks the grid's first photo ("c", the last of "Beach").
    auto window = Window::create({0, 0, 320, 568});
    Harness harness(window);
    window->makeKeyAndVisible();
    auto host = std::make_shared<OnePhoto>();
    window->setRootViewController(host);
    auto picker = LXAssetsPickerController::create();
    picker->setDataSource(host);
    // The picker gets its delegate as a weak pointer; the test's own `host` keeps the object
    // alive.
    picker->setDelegate(std::weak_ptr<LXAssetsPickerControllerDelegate>(host));
    host->presentViewController(picker, false);
    auto& table = *picker->albumsViewController()->tableView();
    ASSERT_TRUE(harness.pumpUntil([&] { return table.numberOfRowsInSection(0) == 2; }));
    ASSERT_TRUE(harness.selectRow(table, {0, 0}));
    // Gives the push of the grid time to finish; before that the top controller could still be the
    // album list and the cast would give null.
    harness.advance(1);
    auto* grid = dynamic_cast<LXAssetsViewController*>(picker->topViewController());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(
        harness.pumpUntil([&] { return grid->collectionView()->numberOfItemsInSection(0) == 3; }));
    // As in UIKit, a collection view has cells only for items it has laid out, so the layout comes
    // before the cell lookup.
    window->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<AssetCell>(
        grid->collectionView()->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    harness.tap(cell->markButton());
    harness.tap(*grid->sendButton());
    harness.advance(1);
    ASSERT_EQ(host->picked.size(), 1u);

    // As the chat sends a picture: its full-screen image as JPEG at 0.5,
    // under a new ".png" name in the account's picture folder.
    auto image = host->picked[0]->fullScreenImage();
    ASSERT_TRUE(image);
    auto jpeg = image->bitmap()->jpegData(0.5);
    ASSERT_TRUE(jpeg);
    const std::string bytes(jpeg->begin(), jpeg->end());
    auto content = std::make_shared<CVXImageContent>();
    content->setLocalResource(a.writeFile(CVXGuid::guid() + ".png", false, bytes));
    content->setSize(static_cast<int64_t>(bytes.size()));
    content->setWidth(static_cast<int64_t>(image->size().width));
    content->setHeight(static_cast<int64_t>(image->size().height));
    auto toB = CVXMessager::create(
        a.infrastructure, CVXInteractionTarget(kCVXTargetTypeUser, bAddress), a.files, a.archiver);
    toB->activate();
    // The callback writes these locals by reference, so the test waits for it before going on.
    // `finished` is kept apart from `ok` to tell a failed send from one still running.
    bool finished = false, ok = false;
    toB->sendImageMessageWithContent(content, [&](bool sent, std::optional<std::string>) {
        finished = true;
        ok = sent;
    });
    ASSERT_TRUE(platform::dispatch::runMainQueueUntil([&] { return finished; }, 20s));
    ASSERT_TRUE(ok);

    ASSERT_TRUE(waitUntil([&] { return inbox->first().has_value(); }, 10s));
    std::smatch found;
    // The body needs a name of its own: the match results hold iterators into this string. For a
    // body with "resource": "x.png", the first group is x.png without its quotes.
    const std::string body = *inbox->first();
    ASSERT_TRUE(std::regex_search(body, found, std::regex("\"resource\"\\s*:\\s*\"([^\"]+)\"")))
        << body;
    // The test never sets resource() itself; it must agree with the name B read from the message.
    EXPECT_EQ(found[1].str(), content->resource());

    platform::net::HttpRequest download;
    download.url = ship_->variables()["URL_RESOURCE"].toString();
    download.query = {{"name", found[1].str()}};
    auto result = platform::net::HttpClient::perform(download);
    ASSERT_TRUE(result.ok) << result.errorDescription;
    EXPECT_EQ(result.body, bytes);
    auto sent = platform::image::Image::fromData(result.body);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->width(), image->bitmap()->width());
    // JPEG loses detail, so the pixels are compared with the same bytes decoded here and not with
    // the photo's own bitmap; only the width is compared with that.
    EXPECT_EQ(sent->rgbaData(), platform::image::Image::fromData(bytes)->rgbaData());
    toB->deactivate();
    stream->disconnectAfterSending();
}

}  // namespace
