// The QR-code screen and the scanner without a ship: the code screen by kind with
// its code read back from the PNG it saves, the save toasts, the ways between
// the two screens, the camera alert at each appearance and the camera
// resting while the scanner is covered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/device/Camera.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/device/QRCode.h"
#include "platform/foundation/Bundle.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/TempHome.h"
#include "tests/ui/personal/QRScreensSupport.h"
#include "ui/personal/CVXIndividualQRCodeViewController.h"
#include "ui/personal/CVXQRCodeViewController.h"

namespace {

namespace fs = std::filesystem;
using platform::device::AuthorizationStatus;
using platform::device::Camera;
using platform::device::PhotoLibrary;

using qrtests::buttonTitled;
using qrtests::writePNG;

class QRScreens : public ::testing::Test {
protected:
    void SetUp() override {
        window->makeKeyAndVisible();
        root = std::make_shared<UIViewController>();
        window->setRootViewController(UINavigationController::withRoot(root));
    }
    void TearDown() override {
        while (harness.shownAlert() && !harness.shownAlert()->buttonTitles().empty() &&
               harness.pressAlertButton(harness.shownAlert()->buttonTitles()[0])) {
        }
        window->setRootViewController(nullptr);
        harness.pumpUntil([] { return false; }, 0.05);
        Camera::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        Camera::setFolder({});
    }
    UINavigationController& nav() { return *root->navigationController(); }
    template <class T>
    std::shared_ptr<T> push(const std::string& scene) {
        auto screen =
            std::dynamic_pointer_cast<T>(UIStoryboard::storyboardWithName("Individual")
                                             ->instantiateViewControllerWithIdentifier(scene));
        EXPECT_TRUE(screen);
        return screen;
    }
    std::shared_ptr<CVXIndividualQRCodeViewController> showCode(
        const CVXInteractionTarget& target, std::shared_ptr<CVXExpandoObject> info = nullptr) {
        auto code = push<CVXIndividualQRCodeViewController>("IndividualQRCodeViewController");
        code->setTarget(target);
        code->setAccountInfo(std::move(info));
        nav().pushViewController(code, false);
        settle();
        return code;
    }
    void settle() {
        harness.pumpUntil(
            [] {
                UIViewController::finishTransitions();
                return false;
            },
            0.3);
    }
    // Opens the code's sheet with a tap on the code and chooses a row.
    void choose(CVXIndividualQRCodeViewController& code, const std::string& key) {
        // A toast still showing covers the screen until it goes.
        harness.pumpUntil(
            [&] { return !code.lastToast() || code.lastToast()->superview() == nullptr; }, 5);
        harness.tap(*code.qrcodeImageView);
        settle();
        auto* row = buttonTitled(*code.customActionSheet_->boardView(),
                                 platform::foundation::localizedString(key));
        ASSERT_TRUE(row);
        harness.tap(*row);
        settle();
    }

    testsupport::ScopedTempHome home;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    platform::uikit::Harness harness{window};
    std::shared_ptr<UIViewController> root;
};

TEST_F(QRScreens, TheCodeScreenShowsItsKindAndSavesACodeThatReadsBack) {
    const CVXInteractionTarget me{kCVXTargetTypeUser, "10000001@ship.local"};
    struct Sex {
        CVXValue value;
        const char* icon;
    } sexes[] = {{CVXValue(int64_t(1)), "male"},
                 {CVXValue(int64_t(2)), "female"},
                 {CVXValue(int64_t(7)), nullptr},
                 {CVXValue(), nullptr}};
    for (const auto& sex : sexes) {
        auto info = CVXExpandoObject::expando();
        if (!sex.value.isNull()) {
            info->setProperty("sex", sex.value);
        }
        auto code = showCode(me, info);
        EXPECT_EQ(code->navigationItem().title(), "我的二维码");
        EXPECT_EQ(code->tipInfoLabel->text(), "扫一扫上面的二维码, 加我好友哦");
        EXPECT_EQ(code->sexImageView->image() != nullptr, sex.icon != nullptr);
        if (sex.icon) {
            EXPECT_EQ(code->sexImageView->image()->size(), UIImage::named(sex.icon)->size());
        }
        EXPECT_EQ(code->sexImageView->superview(), code->titleLabel.get());
        nav().popViewControllerAnimated(false);
    }
    auto noInfo = showCode(me);
    EXPECT_FALSE(noInfo->sexImageView->image());
    nav().popViewControllerAnimated(false);

    // A group's: its title and hint, no icon. Encoded, saved as a PNG and
    // read back: exactly the scheme and the identifier.
    const CVXInteractionTarget group{kCVXTargetTypeGroup, "g7@group.ship.local"};
    auto code = showCode(group, CVXExpandoObject::expando());
    EXPECT_EQ(code->navigationItem().title(), "群二维码");
    EXPECT_EQ(code->tipInfoLabel->text(), "扫一扫上面的二维码, 加入该群");
    EXPECT_FALSE(code->sexImageView->image());
    ASSERT_TRUE(code->qrcodeImageView->image());
    EXPECT_EQ(code->qrcodeImageView->image()->bitmap()->width(), 400);
    EXPECT_EQ(code->codeText(), "corvex.group://g7@group.ship.local");
    (void)platform::host::HeadlessHost::snapshot(*window, "qr-code-group");

    choose(*code, "STR_PICK_PHOTO_SAVE");
    ASSERT_TRUE(code->lastToast());
    EXPECT_EQ(code->lastToast()->labelText(),
              platform::foundation::localizedString("STR_SAVE_SUCCESS"));
    fs::path saved =
        PhotoLibrary::defaultFolder() / PhotoLibrary::kSavedPhotosAlbum / "IMG_0001.png";
    auto png = platform::graphics::Image::withContentsOfFile(saved);
    ASSERT_TRUE(png);
    EXPECT_EQ(platform::device::decodeQRCode(*png), "corvex.group://g7@group.ship.local");

    // Refused access: the failure toast, nothing written, the screen as it was.
    PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Denied);
    choose(*code, "STR_PICK_PHOTO_SAVE");
    EXPECT_EQ(code->lastToast()->labelText(),
              platform::foundation::localizedString("STR_SAVE_FAIL"));
    EXPECT_FALSE(fs::exists(saved.parent_path() / "IMG_0002.png"));
    EXPECT_EQ(code->codeText(), "corvex.group://g7@group.ship.local");
    // Cancel changes nothing.
    choose(*code, "STR_CANCEL");
    EXPECT_EQ(nav().topViewController(), code.get());
    nav().popViewControllerAnimated(false);

    // A public account has no code: saving answers with the failure toast.
    PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Authorized);
    auto none = showCode({kCVXTargetTypePublic, "p1@ship.local"});
    EXPECT_FALSE(none->qrcodeImageView->image());
    EXPECT_EQ(none->codeText(), "");
    EXPECT_EQ(none->navigationItem().title(), "");
    choose(*none, "STR_PICK_PHOTO_SAVE");
    EXPECT_EQ(none->lastToast()->labelText(),
              platform::foundation::localizedString("STR_SAVE_FAIL"));
}

TEST_F(QRScreens, TheTwoScreensLeadToEachOtherWithoutStackingCopies) {
    const CVXInteractionTarget me{kCVXTargetTypeUser, "10000001@ship.local"};
    auto code = showCode(me);
    // The scan item: no scanner yet, so one is pushed.
    choose(*code, "STR_PICK_SCAN");
    auto scanner =
        std::dynamic_pointer_cast<CVXQRCodeViewController>(nav().viewControllers().back());
    ASSERT_TRUE(scanner);
    // 201: the user code screen below is popped back to.
    auto* mine = scanner->view()->viewWithTag(CVXQRCodeViewController::kMyCodeTag);
    ASSERT_TRUE(mine);
    harness.tap(*mine);
    settle();
    EXPECT_EQ(nav().viewControllers().size(), 2u);
    EXPECT_EQ(nav().topViewController(), code.get());

    // A scanner already in the stack is popped back to.
    auto group = showCode({kCVXTargetTypeGroup, "g7@group.ship.local"});
    nav().pushViewController(scanner, false);
    settle();
    showCode({kCVXTargetTypeGroup, "g8@group.ship.local"});
    auto top =
        std::static_pointer_cast<CVXIndividualQRCodeViewController>(nav().viewControllers().back());
    choose(*top, "STR_PICK_SCAN");
    EXPECT_EQ(nav().topViewController(), scanner.get());

    // 201 with only group code screens below the scanner: a user code is pushed.
    auto stack = nav().viewControllers();
    nav().setViewControllers({stack[0], group, scanner}, false);
    settle();
    harness.tap(*mine);
    settle();
    auto pushed = std::dynamic_pointer_cast<CVXIndividualQRCodeViewController>(
        nav().viewControllers().back());
    ASSERT_TRUE(pushed);
    EXPECT_EQ(nav().viewControllers().size(), 4u);
}

TEST_F(QRScreens, TheCameraRunsOnlyWhileTheScannerShowsAndARefusalIsToldEachTime) {
    auto code = platform::device::encodeQRCode("plain text", 300);
    fs::create_directories(Camera::defaultFolder());
    ASSERT_TRUE(writePNG(*code, Camera::defaultFolder() / "still.png"));
    Camera::setAuthorizationStatus(AuthorizationStatus::Denied);
    auto scanner = push<CVXQRCodeViewController>("QRCodeViewController");
    nav().pushViewController(scanner, false);
    settle();
    EXPECT_EQ(harness.shownAlert() ? harness.shownAlert()->alertMessage() : "",
              platform::foundation::localizedString("STR_CAMERA_VISIT_PROWER"));
    ASSERT_TRUE(harness.pressAlertButton("好"));
    EXPECT_FALSE(harness.shownAlert());
    // Refused, the camera gives nothing; allowed, its stills show in the preview.
    Camera::setAuthorizationStatus(AuthorizationStatus::Authorized);
    ASSERT_TRUE(
        harness.pumpUntil([&] { return scanner->barcodeCapture()->framesTaken() >= 2; }, 5));
    EXPECT_TRUE(scanner->previewLayer()->contents());
    EXPECT_EQ(scanner->pushRequest(), 0);  // a text of no code of ours
    (void)platform::host::HeadlessHost::snapshot(*window, "qr-scanner");

    // Covered by another screen: no still is taken.
    nav().pushViewController(std::make_shared<UIViewController>(), false);
    settle();
    const uint64_t covered = scanner->barcodeCapture()->framesTaken();
    harness.advance(1.5);
    EXPECT_LE(scanner->barcodeCapture()->framesTaken(), covered + 1);  // one already under way
    const uint64_t rested = scanner->barcodeCapture()->framesTaken();
    harness.advance(1.5);
    EXPECT_EQ(scanner->barcodeCapture()->framesTaken(), rested);

    // Shown again: the camera resumes; refused again, the alert again.
    Camera::setAuthorizationStatus(AuthorizationStatus::Restricted);
    nav().popViewControllerAnimated(false);
    settle();
    EXPECT_TRUE(harness.shownAlert());
    EXPECT_TRUE(harness.pressAlertButton("好"));
    Camera::setAuthorizationStatus(AuthorizationStatus::Authorized);
    EXPECT_TRUE(
        harness.pumpUntil([&] { return scanner->barcodeCapture()->framesTaken() > rested; }, 5));
}

}  // namespace
