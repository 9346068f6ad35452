// The QR screens on the local ship, as a finger reaches them: A opens his
// code from the Me tab and saves it to the album; after B logs in on the
// same device, A's saved code held before the camera opens A's profile on
// B's scanner once, named from the ship, with the confirmation sound and
// vibration once; popped back, the same still does not act again until the
// picture changes; B's own code pops to the root.
// Group codes open the owner's, the member's and the visitor's page; a
// picked photo meets the same once-per-appearance gate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CVXGroupInfo.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "platform/device/Camera.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/device/QRCode.h"
#include "platform/device/SystemSound.h"
#include "platform/foundation/Bundle.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Storyboard.h"
#include "tests/modules/GroupTestSupport.h"
#include "tests/ui/ShipScreenTest.h"
#include "tests/ui/personal/QRScreensSupport.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/personal/CVXIndividualQRCodeViewController.h"
#include "ui/personal/CVXIndividualTableViewController.h"
#include "ui/personal/CVXQRCodeViewController.h"
#include "ui/photos/CVXCustomImagePickerController.h"

namespace {

namespace fs = std::filesystem;
using platform::device::Camera;
using platform::device::PhotoLibrary;
using platform::device::SystemSounds;
using platform::uikit::ClassRegistry;
using screentests::ShipScreenTest;
using testsupport::LocalShip;

using qrtests::buttonTitled;
using qrtests::writePNG;

// The sounds played so far, in order.
std::vector<uint32_t> played() {
    std::vector<uint32_t> ids;
    for (const auto& call : SystemSounds::recordedCalls()) {
        if (call.what == "play") {
            ids.push_back(call.id);
        }
    }
    return ids;
}

class QRScanShip : public ShipScreenTest {
protected:
    void SetUp() override {
        ShipScreenTest::SetUp();
        SystemSounds::clearRecordedCalls();
        Camera::setAuthorizationStatus(platform::device::AuthorizationStatus::Authorized);
    }
    void TearDown() override {
        ShipScreenTest::TearDown();
        Camera::setFolder({});
    }
    void logOut() {
        std::atomic<bool> done{false};
        CorvexManager::sharedInstance()->authorizationManager()->unauthorizeWithCallback(
            [&](const CVXStatusInfo&) { done = true; });
        ASSERT_TRUE(harness.pumpUntil([&] { return done.load(); }, 10));
        CVXCache::defaultCache().removeAllObjects();
    }
    UINavigationController& nav() { return *root->navigationController(); }
    UIViewController* top() { return nav().topViewController(); }
    void showRoot() {
        root = std::make_shared<UIViewController>();
        window->setRootViewController(UINavigationController::withRoot(root));
    }
    std::shared_ptr<CVXQRCodeViewController> openScanner() {
        auto scanner = std::dynamic_pointer_cast<CVXQRCodeViewController>(
            UIStoryboard::storyboardWithName("Individual")
                ->instantiateViewControllerWithIdentifier("QRCodeViewController"));
        nav().pushViewController(scanner, false);
        settled([] { return false; }, 0.2);
        return scanner;
    }
    // What the camera sees from now on: this one picture, or nothing.
    void cameraSees(const std::shared_ptr<platform::graphics::Image>& picture) {
        fs::remove_all(Camera::defaultFolder());
        if (picture) {
            fs::create_directories(Camera::defaultFolder());
            ASSERT_TRUE(writePNG(*picture, Camera::defaultFolder() / "still.png"));
        }
        Camera::setFolder({});
    }
    std::shared_ptr<platform::graphics::Image> codeOf(const std::string& text) {
        return platform::device::encodeQRCode(text, 400, platform::device::kQRCodeLibraryMargin);
    }
    bool topIs(const char* name) { return top() && ClassRegistry::isKindOfClass(*top(), name); }
    size_t countOf(const char* name) {
        size_t n = 0;
        for (const auto& screen : nav().viewControllers()) {
            n += ClassRegistry::isKindOfClass(*screen, name) ? 1 : 0;
        }
        return n;
    }

    std::shared_ptr<UIViewController> root;
};

TEST_F(QRScanShip, ASavedCodeOpensItsPassengerOnceAndMyOwnCodePopsToTheRoot) {
    logInWithProfile(LocalShip::kPassenger);
    // A's name on the ship.
    std::atomic<int> renamed{0};
    CorvexManager::sharedInstance()->accountManager()->updateInfoUsingBlock(
        [](const std::shared_ptr<CVXUserInfo>& info) {
            info->setProperty("nickname", "Ada Lovelace");
            info->setProperty("sex", int64_t(2));
        },
        [&](const CVXStatusInfo& status) { renamed = status.isError() ? 2 : 1; });
    ASSERT_TRUE(harness.pumpUntil([&] { return renamed != 0; }, 10));
    ASSERT_EQ(renamed, 1);

    // Tab "我", row 我的二维码: the segue hands over my target and info.
    auto tab = std::dynamic_pointer_cast<UINavigationController>(
        UIStoryboard::storyboardWithName("Individual")->instantiateInitialViewController());
    ASSERT_TRUE(tab);
    window->setRootViewController(tab);
    harness.advance(0.5);
    auto me =
        std::dynamic_pointer_cast<CVXIndividualTableViewController>(tab->viewControllers().front());
    ASSERT_TRUE(harness.selectRow(me->tableView(), {0, 1}));
    ASSERT_TRUE(settled([&] { return tab->viewControllers().size() == 2; }));
    auto code =
        std::dynamic_pointer_cast<CVXIndividualQRCodeViewController>(tab->viewControllers().back());
    ASSERT_TRUE(code);
    ASSERT_TRUE(code->target());
    EXPECT_EQ(*code->target()->identifier(), std::string(LocalShip::kPassenger) + "@ship.local");
    ASSERT_TRUE(code->accountInfo());
    EXPECT_EQ(code->accountInfo()->property("sex").toInt64(), 2);
    EXPECT_EQ(code->titleLabel->text(), "Ada Lovelace");
    EXPECT_TRUE(code->sexImageView->image());
    EXPECT_EQ(code->codeText(), "corvex.user://10000001@ship.local");
    (void)platform::host::HeadlessHost::snapshot(*window, "qr-code-mine");
    harness.tap(*code->qrcodeImageView);
    settled([] { return false; }, 0.3);
    auto* save = buttonTitled(*code->customActionSheet_->boardView(),
                              platform::foundation::localizedString("STR_PICK_PHOTO_SAVE"));
    ASSERT_TRUE(save);
    harness.tap(*save);
    ASSERT_TRUE(settled([&] { return code->lastToast() != nullptr; }));
    auto albums = PhotoLibrary().groups();
    ASSERT_EQ(albums.size(), 1u);
    auto savedCode = albums[0]->assets().at(0)->fullResolutionImage();
    window->setRootViewController(nullptr);
    logOut();

    // B, on the same device, holds A's saved code before the camera.
    logInWithProfile(LocalShip::kOtherPassenger);
    showRoot();
    cameraSees(savedCode);
    auto scanner = openScanner();
    ASSERT_TRUE(settled([&] { return topIs("CVXFriendDetailTableViewController"); }));
    auto profile = dynamic_cast<CVXFriendDetailTableViewController*>(top());
    ASSERT_TRUE(settled([&] { return profile->displayNameLabel->text() == "Ada Lovelace"; }));
    // Held for a while: the scanner behind the profile takes nothing more.
    harness.pumpUntil([] { return false; }, 1.5);
    EXPECT_EQ(countOf("CVXFriendDetailTableViewController"), 1u);
    EXPECT_EQ(played(), (std::vector<uint32_t>{1114, 4095}));
    const uint64_t behind = scanner->barcodeCapture()->framesTaken();
    harness.pumpUntil([] { return false; }, 1);
    EXPECT_EQ(scanner->barcodeCapture()->framesTaken(), behind);

    // Back on the scanner: the still it has acted on does not act again...
    nav().popViewControllerAnimated(false);
    auto framesAfter = [&](uint64_t count) {
        const uint64_t from = scanner->barcodeCapture()->framesTaken();
        return settled([&] { return scanner->barcodeCapture()->framesTaken() >= from + count; });
    };
    ASSERT_TRUE(framesAfter(3));
    EXPECT_EQ(top(), scanner.get());
    EXPECT_EQ(countOf("CVXFriendDetailTableViewController"), 0u);
    EXPECT_EQ(played(), (std::vector<uint32_t>{1114, 4095}));
    // ...until the picture changes: codes that name no one of this ship (a
    // page, passengers and a group of another server), then his again.
    for (const std::string text :
         {"https://example.org/deck", "corvex.user://10000001@evil.example",
          "corvex.user://10000003@ship.local.evil.example",
          "corvex.group://g1@group.evil.example"}) {
        SCOPED_TRACE(text);
        cameraSees(codeOf(text));
        ASSERT_TRUE(framesAfter(2));
        EXPECT_EQ(top(), scanner.get());
    }
    cameraSees(savedCode);
    ASSERT_TRUE(settled([&] { return topIs("CVXFriendDetailTableViewController"); }));
    EXPECT_EQ(countOf("CVXFriendDetailTableViewController"), 1u);
    EXPECT_EQ(played(), (std::vector<uint32_t>{1114, 4095, 1114, 4095}));

    // B's own code: back to the root, with the sound.
    cameraSees(codeOf("corvex.user://10000002@ship.local"));
    nav().popViewControllerAnimated(false);
    ASSERT_TRUE(settled([&] { return top() == root.get(); }));
    EXPECT_EQ(played().size(), 6u);
}

TEST_F(QRScanShip, GroupCodesOpenThePageForMyRoleAndAPickedPhotoMeetsTheGate) {
    logInWithProfile(LocalShip::kPassenger);
    auto groupsOfA = CorvexManager::sharedInstance()->groupManager();
    const std::string owned =
        grouptest::createGroup(*groupsOfA, "Deck Owner", kCVXGroupOpennessPublic);
    grouptest::GroupPassenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(b.loggedIn);
    const std::string joined =
        grouptest::createGroup(*b.groups, "Deck Open", kCVXGroupOpennessPublic);
    const std::string visited =
        grouptest::createGroup(*b.groups, "Deck Visit", kCVXGroupOpennessPublic);
    // B's module registered itself for names: the screens show A's.
    auto facade = CVXDescriptorFacade::facade();
    (void)facade->registerProvider(CorvexManager::sharedInstance()->userManager(),
                                   kCVXTargetTypeUser);
    (void)facade->registerProvider(groupsOfA, kCVXTargetTypeGroup);
    CVXCache::defaultCache().removeAllObjects();
    std::atomic<int> applied{0};
    groupsOfA->groupForIdentifier(joined)->applyJoinWithReason(
        "", [&](const CVXStatusInfo& status) { applied = status.isError() ? 2 : 1; });
    ASSERT_TRUE(harness.pumpUntil([&] { return applied != 0; }, 10));
    ASSERT_TRUE(settled([&] { return grouptest::holds(groupsOfA->joinedGroups(), joined); }));

    showRoot();
    const std::pair<std::string, const char*> pages[] = {
        {owned, "CVXGroupAdminDetailTableViewController"},
        {joined, "CVXGroupUserDetailTableViewController"},
        {visited, "CVXGroupDetailViewController"},
    };
    for (const auto& [id, page] : pages) {
        SCOPED_TRACE(page);
        cameraSees(codeOf("corvex.group://" + id));
        openScanner();
        ASSERT_TRUE(settled([&] { return topIs(page); }));
        nav().popToRootViewControllerAnimated(false);
        settled([] { return false; }, 0.2);
    }
    EXPECT_EQ(played().size(), 6u);

    // No camera picture; a photo picked from the album acts like one.
    cameraSees(nullptr);
    PhotoLibrary().writeImageToSavedPhotosAlbum(
        codeOf("corvex.group://" + visited),
        [](std::optional<platform::device::PhotoLibraryError>) {});
    harness.pumpUntil([] { return false; }, 0.2);
    auto scanner = openScanner();
    auto* pick = scanner->view()->viewWithTag(CVXQRCodeViewController::kPickPhotoTag);
    ASSERT_TRUE(pick);
    harness.tap(*pick);
    CVXCustomImagePickerController* picker = nullptr;
    ASSERT_TRUE(settled([&] {
        for (auto* screen : harness.screensOnTop()) {
            picker = picker ? picker : dynamic_cast<CVXCustomImagePickerController*>(screen);
        }
        return picker != nullptr;
    }));
    auto asset = PhotoLibrary().groups().at(0)->assets().at(0);
    ASSERT_TRUE(picker->pickAsset(*asset));
    ASSERT_TRUE(settled([&] { return topIs("CVXGroupDetailViewController"); }));
    EXPECT_EQ(played().size(), 8u);
    // A second code read in the same appearance is dropped.
    EXPECT_TRUE(scanner->p_decodeFromImage(*codeOf("corvex.group://" + owned)));
    harness.pumpUntil([] { return false; }, 0.5);
    EXPECT_TRUE(topIs("CVXGroupDetailViewController"));
    EXPECT_EQ(countOf("CVXGroupAdminDetailTableViewController"), 0u);
    EXPECT_EQ(played().size(), 8u);
    EXPECT_EQ(scanner->pushRequest(), 2);
}

}  // namespace
