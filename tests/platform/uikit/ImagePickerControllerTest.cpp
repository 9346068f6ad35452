// The presented picker: its delegate gets the camera's picture or the cancel
// and closes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/device/Camera.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/ImagePickerController.h"
#include "platform/uikit/ImageView.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;
using platform::device::Camera;
using platform::device::ImagePickerSourceType;

// Presents an image picker over a screen and works it by taps and button presses, with a PNG in
// the camera's default folder as the picture to be taken. Avatar is both the presenting screen and
// the picker's delegate, so each callback records its result and then closes the picker itself.
// The test reads those records and presentedViewController() after stepping the harness. One
// picker is presented twice, first for the shutter and then for the cancel button.
class Avatar : public ViewController, public ImagePickerControllerDelegate {
public:
    std::shared_ptr<platform::graphics::Image> picked;
    int cancels = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        ImagePickerController& picker, const platform::device::ImagePickerInfo& info) override {
        picked = info.editedImage;
        picker.dismissViewControllerAnimated(false);
    }
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        ++cancels;
        picker.dismissViewControllerAnimated(false);
    }
};

TEST(ImagePickerController, ThePresentedPickerHandsOverTheCamerasPicture) {
    // Locals go in reverse order, so the clock and the temporary home outlive the window, harness
    // and picker made below.
    testsupport::ScopedVirtualClock clock;
    testsupport::ScopedTempHome home;
    Camera::setFolder({});
    std::filesystem::create_directories(Camera::defaultFolder());
    auto png = *testsupport::halves(30, 20)->pngData();
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the camera is asked for it.
    std::ofstream(Camera::defaultFolder() / "shot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

    auto window = Window::create({0, 0, 320, 568});
    Harness harness(window);
    auto screen = std::make_shared<Avatar>();
    window->setRootViewController(screen);
    harness.advance(1);

    ASSERT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    auto picker = ImagePickerController::create();
    picker->setSourceType(ImagePickerSourceType::Camera);
    picker->setAllowsEditing(true);
    picker->setDelegate(screen);
    screen->presentViewController(picker, false);
    harness.advance(1);
    EXPECT_EQ(screen->presentedViewController(), picker.get());
    EXPECT_EQ(picker->topViewController()->title(), "相机");
    // The camera's screen shows what the lens sees and takes it with its
    // shutter.
    ImageView* lens = nullptr;
    Button* shutter = nullptr;
    // A std::function, because the lambda has to call itself by name. The walk covers the whole
    // tree and keeps the last match; image views without an image are passed over.
    std::function<void(View&)> find = [&](View& v) {
        if (auto* image = dynamic_cast<ImageView*>(&v); image && image->image()) {
            lens = image;
        }
        if (auto* button = dynamic_cast<Button*>(&v); button && button->currentTitle() == "拍照") {
            shutter = button;
        }
        for (const auto& sub : v.subviews()) {
            find(*sub);
        }
    };
    find(*picker->topViewController()->view());
    ASSERT_TRUE(lens);
    // The lens shows the full 30-pixel width; the crop to 20 is seen in the edited image alone.
    EXPECT_EQ(lens->image()->pixelWidth(), 30);
    ASSERT_TRUE(shutter);
    harness.tap(*shutter);
    harness.advance(1);
    ASSERT_TRUE(screen->picked);
    EXPECT_EQ(screen->picked->bitmap()->width(), 20);  // the cropped square
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    screen->presentViewController(picker, false);
    harness.advance(1);
    picker->topViewController()->navigationItem().rightBarButtonItem()->press();  // 取消
    harness.advance(1);
    // The count was not reset after the first round, so 1 also shows that taking the picture did
    // not report a cancel.
    EXPECT_EQ(screen->cancels, 1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
