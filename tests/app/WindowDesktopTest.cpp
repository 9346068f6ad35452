// The screens in the desktop window under real X input (xdotool on a
// virtual display, the clipboard held by another program): a focused chat
// field leaves the input bar at the bottom with no room kept for a phone's
// keyboard, a picture another program put on the clipboard reaches the
// chat's paste box and is sent, and the one-photo picker shows the albums,
// an album's photos to click, and a cancel that closes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "messaging/conversations/CVXConversation.h"
#include "modules/CVXFileManager.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/dispatch/Queue.h"
#include "platform/host/WindowHost.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/UIKitNames.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostInput.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "ui/chat/CVXConversationDetailViewController.h"
#include "ui/chat/CVXResendImageView.h"
#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/shell/CVXPlaceholderViewController.h"

namespace {

using namespace platform::uikit;
using platform::host::WindowHost;
namespace fs = std::filesystem;

constexpr CVXFourCC kUser = CVXMakeFourCC("user");

class WindowDesktop : public testsupport::WindowHostSuite {
protected:
    void TearDown() override {
        WindowHostSuite::TearDown();
        ViewController::finishTransitions();
        if (window) {
            window->setRootViewController(nullptr);
        }
        host.reset();
    }

    // Until the window has drawn a frame after now, so that what is probed
    // is what the tree shows now.
    bool drawnAgain() {
        const uint64_t before = host->drawCount();
        // Work on the main queue has the host draw the tree once it ran.
        platform::dispatch::mainQueue()->async([] {});
        return iterateUntil([&] { return host->drawCount() > before; });
    }
    // A click on the middle of a view, wherever it is in the window.
    void click(const View& view) {
        const Rect r = view.convertRectToView(view.bounds(), nullptr);
        xdo("mousemove --sync @" + std::to_string(int(r.midX())) + "," +
            std::to_string(int(r.midY())) + " click 1");
    }
    void open(const std::shared_ptr<ViewController>& root) {
        window = Window::create({0, 0, 320, 568});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        host = WindowHost::open(window, "corvex-desktop-test");
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(iterateUntil([&] { return host->drawCount() > 0; }));
    }
    uint32_t shown(double x, double y) { return host->displayedPixel(int(x), int(y)).value_or(0); }

    std::shared_ptr<Window> window;
};

bool reddish(uint32_t rgb) {
    return (rgb >> 16) > 0xC0 && ((rgb >> 8) & 0xFF) < 0x50 && (rgb & 0xFF) < 0x50;
}

// A view of a kind whose text is `text`, searched depth-first; null if none.
template <class T>
T* withText(View& root, const std::string& text) {
    if (auto* v = dynamic_cast<T*>(&root)) {
        if constexpr (std::is_same_v<T, Label>) {
            if (v->text() == text) {
                return v;
            }
        } else if (v->currentTitle() == text) {
            return v;
        }
    }
    for (const auto& sub : root.subviews()) {
        if (auto* found = withText<T>(*sub, text)) {
            return found;
        }
    }
    return nullptr;
}

TEST_F(WindowDesktop, AFocusedChatFieldKeepsTheBarDownAndAClipboardPictureIsSent) {
    testsupport::ScopedTempHome home;
    platform::net::NetworkInfo::setCurrent(
        std::make_shared<platform::net::FixedNetworkInfo>("Corvex", true));
    auto channel = std::make_shared<messagingtest::FakeMessageChannel>();
    messagingtest::Account account{channel};
    auto files = std::make_shared<CVXIOSResourceStorager>();
    ASSERT_TRUE(files->setStoragerIdentifier("alice"));
    account.infrastructure->files = files;
    account.provider->add<CVXFileManager>("CVXFileManager", account.infrastructure);
    auto nav =
        NavigationController::withRoot(std::make_shared<CVXPlaceholderViewController>("消息"));
    open(nav);
    auto chat = std::make_shared<CVXConversationDetailViewController>();
    chat->setManagerProvider(account.provider);
    chat->setConversation(std::make_shared<CVXConversation>(
        CVXConversationInfo::infoWithTarget(CVXInteractionTarget(kUser, "bob@ship.local")),
        account.infrastructure, account.provider, std::weak_ptr<CVXConversationOwner>()));
    nav->pushViewController(chat, false);
    ASSERT_TRUE(iterateUntil([&] { return nav->topViewController() == chat.get(); }));
    ASSERT_TRUE(drawnAgain());

    // The field takes the computer's keyboard; the bar stays at the bottom
    // of the window, with the chat's rows above it and nothing below.
    auto& bar = chat->messageInputView();
    auto& field = bar.inputTextView();
    click(field);
    ASSERT_TRUE(iterateUntil([&] { return field.isFirstResponder(); }));
    ASSERT_TRUE(drawnAgain());
    const Rect barShown = bar.convertRectToView(bar.bounds(), nullptr);
    EXPECT_EQ(barShown.maxY(), 568);
    EXPECT_EQ(shown(20, 565), 0xF5F5F5u) << "the bar's own grey at the window's foot";
    EXPECT_EQ(shown(20, barShown.minY() + 4), 0xF5F5F5u);
    EXPECT_NE(shown(20, barShown.minY() - 4), 0xF5F5F5u) << "the rows above the bar";

    // Text copied here first; then another program puts a picture on the
    // clipboard: a paste brings the picture's confirmation, not that text.
    xdo("type --delay 15 kept");
    ASSERT_TRUE(iterateUntil([&] { return field.text() == "kept"; })) << field.text();
    xdo("key --delay 15 ctrl+a ctrl+c End");
    ASSERT_TRUE(iterateUntil(
        [&] { return Pasteboard::generalPasteboard().string().value_or("") == "kept"; }));
    fs::create_directories(home.root());
    const fs::path picture = fs::path(home.root()) / "clip.png";
    auto png = *testsupport::halves(160, 100)->pngData();
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    testsupport::ChildProcess holder;
    ASSERT_TRUE(holder.start(
        {"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", picture.string()},
        fs::path(home.root()) / "xclip.log"));
    ASSERT_TRUE(iterateUntil([&] { return Pasteboard::generalPasteboard().image() != nullptr; }));
    EXPECT_FALSE(Pasteboard::generalPasteboard().string()) << "the clipboard holds no text now";

    xdo("key ctrl+v");
    ASSERT_TRUE(
        iterateUntil([&] { return bar.resendWindow() && !bar.resendWindow()->isHidden(); }));
    EXPECT_EQ(field.text(), "kept") << "nothing is inserted";
    auto& box = *bar.resendView();
    ASSERT_TRUE(box.resendImage());
    EXPECT_EQ(box.resendImage()->pixelWidth(), 160);
    // The picture shows in the box: its left half is red.
    const Rect inBox = box.imageView().convertRectToView(box.imageView().bounds(), nullptr);
    ASSERT_TRUE(iterateUntil([&] { return reddish(shown(inBox.midX() - 30, inBox.midY())); }))
        << std::hex << shown(inBox.midX() - 30, inBox.midY());

    click(box.sendButton());
    ASSERT_TRUE(iterateUntil([&] { return bar.resendWindow()->isHidden(); }));
    // The chat keeps the picture it sends.
    auto folder =
        account.provider->managerForClass<CVXFileManager>()->imagePathForIdentifier("x.png");
    ASSERT_TRUE(folder);
    ASSERT_TRUE(iterateUntil([&] {
        std::error_code ec;
        return fs::exists(folder->parent_path(), ec) && !fs::is_empty(folder->parent_path(), ec) &&
               chat->sendingOverlayCount() == 0;
    }));
    holder.stop();
    field.resignFirstResponder();
    nav->popToRootViewControllerAnimated(false);
    ViewController::finishTransitions();
    platform::net::NetworkInfo::setCurrent(nullptr);
}

struct AvatarScreen : ViewController, CVXCustomImagePickerControllerDelegate {
    std::vector<std::shared_ptr<platform::graphics::Image>> images;
    void customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&,
        const std::shared_ptr<platform::graphics::Image>& image) override {
        images.push_back(image);
    }
};

TEST_F(WindowDesktop, TheOnePhotoPickerShowsTheAlbumsToClickAndCancels) {
    testsupport::ScopedTempHome home;
    const fs::path albums = platform::device::PhotoLibrary::defaultFolder();
    fs::create_directories(albums / "Beach");
    for (auto [name, colour] :
         {std::pair{"a.png", testsupport::kRed}, {"b.png", testsupport::kBlue}}) {
        platform::image::Image::Bytes rgba;
        for (int i = 0; i < 64 * 48; ++i) {
            rgba.insert(rgba.end(), {uint8_t(colour >> 24), uint8_t(colour >> 16),
                                     uint8_t(colour >> 8), uint8_t(colour)});
        }
        auto png = *platform::image::Image::fromRGBA(64, 48, rgba)->pngData();
        std::ofstream(albums / "Beach" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    auto screen = std::make_shared<AvatarScreen>();
    open(NavigationController::withRoot(screen));

    // Cancelled from the album list: the picker goes, nothing is picked.
    auto picker = CVXCustomImagePickerController::customImagePickerControllerWithTarget(screen);
    picker->openLocalPhoto();
    Label* album = nullptr;
    ASSERT_TRUE(iterateUntil([&] {
        album = withText<Label>(*picker->topViewController()->view(), "Beach (2)");
        return album && album->window();
    }));
    ASSERT_TRUE(drawnAgain());
    Button* cancel = withText<Button>(picker->navigationBar(), "取消");
    ASSERT_TRUE(cancel);
    click(*cancel);
    ASSERT_TRUE(iterateUntil([&] {
        ViewController::finishTransitions();
        return screen->presentedViewController() == nullptr;
    }));
    EXPECT_TRUE(screen->images.empty());

    // Picked: the album, then its first photo.
    picker = CVXCustomImagePickerController::customImagePickerControllerWithTarget(screen);
    picker->openLocalPhoto();
    ASSERT_TRUE(iterateUntil([&] {
        ViewController::finishTransitions();
        album = withText<Label>(*picker->topViewController()->view(), "Beach (2)");
        return album && album->window();
    }));
    ASSERT_TRUE(drawnAgain());
    click(*album);
    CollectionView* grid = nullptr;
    ASSERT_TRUE(iterateUntil([&] {
        ViewController::finishTransitions();
        auto* top = picker->topViewController();
        if (!top || top->title() != "Beach") {
            return false;
        }
        for (const auto& sub : top->view()->subviews()) {
            grid = grid ? grid : dynamic_cast<CollectionView*>(sub.get());
        }
        return grid && !grid->visibleCells().empty();
    }));
    ASSERT_TRUE(drawnAgain());
    auto first = grid->cellForItemAtIndexPath(IndexPath::forItem(0, 0));
    ASSERT_TRUE(first);
    click(*first);
    ASSERT_TRUE(iterateUntil([&] {
        ViewController::finishTransitions();
        return !screen->images.empty() && screen->presentedViewController() == nullptr;
    }));
    ASSERT_EQ(screen->images.size(), 1u);
    const auto& picked = screen->images[0]->bitmap();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->width(), 48) << "the middle square";
    EXPECT_EQ(picked->pixel(24, 24), testsupport::kRed) << "the first photo";
}

}  // namespace
