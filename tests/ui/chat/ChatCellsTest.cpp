// The chat's picture, voice and group-notice rows through the row factory,
// the bubble outlines they clip to, the full-screen viewer and the article
// page; file requests are played by the test (the ship test fetches real ones).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/CVXCache.h"
#include "messaging/voice/ZELAmrPlayer.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/ImageContext.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/chat/ChatCellsSupport.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatFileRequests.h"
#include "ui/chat/CVXChatMessageAudioCell.h"
#include "ui/chat/CVXChatMessageImageCell.h"
#include "ui/chat/CVXGroupMemberChangedCell.h"
#include "ui/chat/CVXImageViewer.h"
#include "ui/chat/CVXPublicMessageDetailViewController.h"
#include "ui/chat/UIView+QuartzShapes.h"

namespace {

using namespace chatrows;
using namespace chatcells;
using platform::uikit::Harness;
using platform::uikit::Screen;
namespace fs = std::filesystem;

// Alpha of a pixel (0xRRGGBBAA).
uint32_t alpha(uint32_t pixel) {
    return pixel & 0xFF;
}

// Red as a JPEG keeps it, of a pixel 0xRRGGBB.
bool isRed(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) > 0xF0 && (rgb >> 8 & 0xFF) < 0x20 && (rgb & 0xFF) < 0x20;
}

// ---- Bubble outlines ----

TEST(QuartzShapes, BubbleOutlinesNarrowTheFrameByTheRadiusOnTheTailsSide) {
    const CGRect frame{0, 0, 100, 60};
    // The top edges as the outlines start.
    auto right = rightTailpathwithFrame(frame, 10);
    ASSERT_GE(right.segments().size(), 2u);
    EXPECT_EQ(right.segments()[0].op, CVXShapePath::Op::Move);
    EXPECT_EQ(right.segments()[0].v[0], 10);
    EXPECT_EQ(right.segments()[1].v[0], 80);
    auto left = leftTailpathwithFrame(frame, 10);
    EXPECT_EQ(left.segments()[0].v[0], 20);
    EXPECT_EQ(left.segments()[1].v[0], 90);
    // Class and instance forms are one path.
    auto view = UIView::create();
    EXPECT_EQ(right, rightTailpathwithFrame(*view, frame, 10));
    EXPECT_EQ(left, leftTailpathwithFrame(*view, frame, 10));
    EXPECT_FALSE(right == left);
    // Radius 0: the frame itself, for the rectangle and both bubbles.
    CVXShapePath rect;
    rect.moveTo({0, 0});
    rect.lineTo({100, 0});
    rect.lineTo({100, 60});
    rect.lineTo({0, 60});
    rect.close();
    EXPECT_EQ(pathwithFrame(frame, 0), rect);
    EXPECT_EQ(rightTailpathwithFrame(frame, 0), rect);
    EXPECT_EQ(leftTailpathwithFrame(frame, 0), rect);

    // Filled: which pixels each outline covers.
    struct Probe {
        bool rightTail;
        CGPoint at;
        bool inside;
    };
    const Probe probes[] = {
        {true, {50, 30}, true},      {true, {88, 20}, true},  {true, {92, 20}, false},
        {true, {95.5, 59.5}, true},  // the tail sweeps out to (100, 60)
        {true, {97.5, 52.5}, false}, {true, {2, 2}, false},   {true, {12, 2}, true},
        {false, {50, 30}, true},     {false, {12, 20}, true}, {false, {8, 20}, false},
        {false, {4.5, 59.5}, true},  // the tail's tip at (0, 60)
        {false, {2.5, 52.5}, false}, {false, {12, 2}, false}, {false, {22, 2}, true},
        {false, {98, 2}, false},
    };
    for (bool tail : {true, false}) {
        platform::graphics::ImageContext image({100, 60});
        ASSERT_TRUE(image.context());
        image.context()->setFillColor(UIColor::rgba(1, 0, 0));
        image.context()->setStrokeColor(UIColor::rgba(1, 0, 0, 0));
        tail ? drawRightTailRectangle(frame, 10) : drawLeftTailRectangle(frame, 10);
        for (const auto& probe : probes) {
            if (probe.rightTail != tail) {
                continue;
            }
            uint32_t pixel = image.bitmap()->pixelAtPoint(probe.at);
            EXPECT_EQ(alpha(pixel) > 128, probe.inside)
                << (tail ? "right" : "left") << " tail at " << probe.at.x << "," << probe.at.y;
        }
    }
}

TEST(QuartzShapes, TangentArcsCirclesAndEmptyLines) {
    // A tangent arc: corner points on one line or radius 0 give a line.
    CVXShapePath straight;
    straight.moveTo({0, 0});
    straight.arcTo({10, 0}, {20, 0}, 5);
    straight.arcTo({10, 0}, {10, 10}, 0);
    ASSERT_EQ(straight.segments().size(), 3u);
    EXPECT_EQ(straight.segments()[1].op, CVXShapePath::Op::Line);
    EXPECT_EQ(straight.segments()[2].op, CVXShapePath::Op::Line);
    // A right turn on the screen bends clockwise and ends at its second tangent point.
    CVXShapePath corner;
    corner.moveTo({0, 0});
    corner.arcTo({10, 0}, {10, 10}, 4);
    ASSERT_EQ(corner.segments().size(), 3u);
    EXPECT_EQ(corner.segments()[2].op, CVXShapePath::Op::Arc);
    EXPECT_EQ(corner.segments()[2].v[5], 0);  // clockwise
    EXPECT_NEAR(corner.currentPoint()->x, 10, 1e-9);
    EXPECT_NEAR(corner.currentPoint()->y, 4, 1e-9);

    // A circle of radius 0.5 still turns once: every side of it is filled.
    auto bitmap = platform::graphics::Bitmap::create({2, 2}, 40);
    {
        platform::graphics::CurrentContextScope current(bitmap->context());
        bitmap->context().setFillColor(UIColor::rgba(0, 0, 1));
        bitmap->context().setStrokeColor(UIColor::rgba(0, 0, 1, 0));
        drawCircleWithCenter({1, 1}, 0.5f);
        // No points: nothing drawn, nothing read.
        drawPolygon({});
        drawLines({});
    }
    for (CGPoint p : {CGPoint{0.6, 1}, CGPoint{1.4, 1}, CGPoint{1, 0.6}, CGPoint{1, 1.4}}) {
        EXPECT_GT(alpha(bitmap->pixelAtPoint(p)), 128u) << p.x << "," << p.y;
    }
    EXPECT_EQ(alpha(bitmap->pixelAtPoint({0.1, 0.1})), 0u);
    // Without a current context the operations draw nothing and do not fail.
    drawCircleWithCenter({1, 1}, 1);
    drawRectangle({0, 0, 1, 1});
}

// ---- Picture rows ----

struct ChatCells : ChatTable {
    testsupport::ScopedTempHome home;
    FileRequests images;
    FileRequests voices;

    ChatCells() {
        cvxchatfiles::setImageRequester(images.requester());
        cvxchatfiles::setAudioRequester(voices.requester());
    }
    ~ChatCells() override {
        cvxchatfiles::setImageRequester(nullptr);
        cvxchatfiles::setAudioRequester(nullptr);
        CVXGroupMemberChangedCell::setProfiles(std::nullopt);
        auto viewer = CVXImageViewer::defaultViewer();
        viewer->setHidden(true);
        // Names and texts of this test's passengers stay with it.
        CVXCache::defaultCache().removeAllObjects();
    }
    fs::path writeJpeg(const std::string& name, int width, int height, uint32_t rgb) {
        auto bytes = jpegOf(width, height, rgb);
        fs::create_directories(home.root());
        fs::path file = home.root() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // Runs the main queue until the background work has landed.
    bool settle(const std::function<bool()>& done) {
        return platform::dispatch::runMainQueueUntil(done, std::chrono::seconds(10));
    }
};

TEST_F(ChatCells, PictureSizesFollowTheScreensCaps) {
    struct Case {
        double width, height;
        bool group;
        double w, h, rowHeight;
    } cases[] = {
        {640, 960, false, 75.7, 113.6, 138.6},  // a fifth of 568 caps the height
        {2000, 500, false, 215, 53.75, 78.75},  // then 320 - 105 caps the width
        {2000, 500, true, 215, 53.75, 98.75},   // a received group picture is 20 higher
        {100, 80, false, 50, 40, 65},           // small pictures keep their size in points
        {0, 0, false, 0, 0, 25},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto message =
            imageMessage("size" + std::to_string(n++), "r", c.width, c.height, false, c.group);
        CGSize size = CVXChatMessageImageCell::imageSizeWithMessage(*message);
        EXPECT_NEAR(size.width, c.w, 0.05) << c.width << "x" << c.height;
        EXPECT_NEAR(size.height, c.h, 0.05) << c.width << "x" << c.height;
        EXPECT_NEAR(CVXChatMessageImageCell::heightWithMessage(*message), c.rowHeight, 0.05);
    }
    // Worked out once: the cache keeps it under the message.
    EXPECT_TRUE(
        CVXCache::defaultCache().objectForKeyedSubscript("message.image.size.size0").isList());
}

TEST_F(ChatCells, APictureLoadsOffTheMainQueueClippedToItsBubbleAndOpensFromIt) {
    auto file = writeJpeg("photo.png", 640, 960, 0xFF0000);  // a JPEG under ".png"
    show({imageMessage("i1", "res-1", 640, 960, false),
          imageMessage("i2", "res-2", 640, 960, true)});
    auto received = cellAt<CVXChatMessageImageCell>(0);
    auto sent = cellAt<CVXChatMessageImageCell>(1);
    ASSERT_TRUE(received && sent);
    ASSERT_TRUE(images.waitFor(2));
    EXPECT_TRUE(received->otherViews().indicatorView->isAnimating());
    EXPECT_TRUE(received->otherViews().isRequesting);
    // A tap before the picture arrived opens nothing; a long press still offers "复制".
    harness.tap(*received->foreGroundView());
    EXPECT_TRUE(CVXImageViewer::defaultViewer()->isHidden());
    EXPECT_EQ(longPressMenu(*received), (std::vector<std::string>{"复制"}));
    UIMenuController::sharedMenuController().setMenuVisible(false, false);

    images.answer("res-1", file);
    images.answer("res-2", file);
    ASSERT_TRUE(
        settle([&] { return received->otherViews().isLoaded && sent->otherViews().isLoaded; }));
    EXPECT_FALSE(received->otherViews().indicatorView->isAnimating());
    EXPECT_EQ(received->otherViews().filepath, file);
    // Clipped at one pixel per point; the tail's side differs.
    auto picture = received->otherViews().imageView->image();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->scale(), 1);
    auto bitmap = platform::host::HeadlessHost::render(*window);
    auto probe = [&](UIView& view, CGPoint p) {
        return bitmap->pixelAtPoint(view.convertPointToView(p, window.get())) >> 8;
    };
    auto& left = *received->bubbleImageView();
    auto& right = *sent->bubbleImageView();
    const double w = left.frame().size.width, h = left.frame().size.height;
    EXPECT_TRUE(isRed(probe(left, {w / 2, h / 2})));    // red inside
    EXPECT_FALSE(isRed(probe(left, {1, 1})));           // the corner is cut
    EXPECT_FALSE(isRed(probe(left, {5, h / 2})));       // the tail's strip on the left
    EXPECT_TRUE(isRed(probe(right, {5, h / 2})));       // but not on a sent one
    EXPECT_FALSE(isRed(probe(right, {w - 5, h / 2})));  // whose tail is right
    platform::host::HeadlessHost::snapshot(*window, "chat-pictures");
    // The clipped picture itself is transparent outside the outline.
    auto clipped =
        CVXChatMessageImageCell::getClipImage(UIImage::withContentsOfFile(file), {100, 60}, true);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(alpha(clipped->bitmap()->pixel(1, 1)), 0u);
    EXPECT_EQ(alpha(clipped->bitmap()->pixel(95, 10)), 0u);
    EXPECT_TRUE(isRed(clipped->bitmap()->pixel(50, 30) >> 8));
    EXPECT_EQ(alpha(clipped->bitmap()->pixel(50, 30)), 0xFFu);

    // A tap now opens the viewer from the bubble's frame in the window.
    harness.tap(*received->foreGroundView());
    auto viewer = CVXImageViewer::defaultViewer();
    EXPECT_FALSE(viewer->isHidden());
    EXPECT_EQ(viewer->initialFrame(), left.convertRectToView(left.bounds(), nullptr));
    // Copy puts the whole picture on the pasteboard.
    received->CVXCopyAction(nullptr);
    ASSERT_TRUE(UIPasteboard::generalPasteboard().image());
    EXPECT_EQ(UIPasteboard::generalPasteboard().image()->size().width, 640);
}

TEST_F(ChatCells, ALatePictureNeverLandsOnAnotherMessageAndAFailureStopsTheSpinner) {
    auto red = writeJpeg("red.png", 200, 200, 0xFF0000);
    auto blue = writeJpeg("blue.png", 200, 200, 0x0000FF);
    show({imageMessage("a", "res-a", 200, 200, false)});
    auto cell = cellAt<CVXChatMessageImageCell>(0);
    ASSERT_TRUE(images.waitFor(1));
    // The row now shows another message before the first picture came.
    show({imageMessage("b", "res-b", 200, 200, false)});
    ASSERT_EQ(cellAt<CVXChatMessageImageCell>(0), cell);
    ASSERT_TRUE(images.waitFor(2));
    images.answer("res-a", red);
    platform::dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(cell->otherViews().isLoaded);
    EXPECT_FALSE(cell->otherViews().imageView->image());
    images.answer("res-b", blue);
    ASSERT_TRUE(settle([&] { return cell->otherViews().isLoaded; }));
    EXPECT_EQ(cell->otherViews().filepath, blue);

    // A failed fetch and an undecodable file: the spinner stops, nothing
    // opens, and the next configuration asks again.
    fs::path corrupt = home.root() / "corrupt.png";
    std::ofstream(corrupt) << "not a picture";
    EXPECT_TRUE(fs::exists(corrupt));
    show(
        {imageMessage("c", "res-c", 200, 200, false), imageMessage("d", "res-d", 200, 200, false)});
    ASSERT_TRUE(images.waitFor(4));
    images.fail("res-c");
    images.answer("res-d", corrupt);
    auto failed = cellAt<CVXChatMessageImageCell>(0);
    auto broken = cellAt<CVXChatMessageImageCell>(1);
    ASSERT_TRUE(settle([&] {
        return !failed->otherViews().indicatorView->isAnimating() &&
               !broken->otherViews().indicatorView->isAnimating();
    }));
    EXPECT_FALSE(failed->otherViews().isLoaded);
    EXPECT_FALSE(broken->otherViews().isLoaded);
    harness.tap(*broken->foreGroundView());
    EXPECT_TRUE(CVXImageViewer::defaultViewer()->isHidden());
    table->reloadData();
    window->layoutIfNeeded();
    EXPECT_TRUE(images.waitFor(6));
}

TEST_F(ChatCells, AFailedSentPictureShowsTheMarkBesideItAndOffersResend) {
    auto message = imageMessage("f", "res-f", 640, 960, true);
    message->setStatus(kCVXMessageStatusUnsent);
    show({message});
    auto cell = cellAt<CVXChatMessageImageCell>(0);
    ASSERT_TRUE(cell);
    const CGRect bubble = cell->bubbleImageView()->frame();
    EXPECT_NEAR(bubble.minX(), 320 - 75.73 - 50, 0.05);
    EXPECT_FALSE(cell->sendFailButton()->isHidden());
    EXPECT_NEAR(cell->sendFailButton()->frame().minX(), bubble.minX() - 35, 1e-9);
    EXPECT_NEAR(cell->sendFailButton()->frame().minY(), bubble.maxY() - 30, 1e-9);
    EXPECT_EQ(longPressMenu(*cell), (std::vector<std::string>{"复制", "重发"}));
}

// ---- The viewer ----

struct Viewer : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<CVXImageViewer> viewer = CVXImageViewer::defaultViewer();
    Harness harness{viewer};

    ~Viewer() override {
        Screen::mainScreen().setSize({320, 568}, 2);
        viewer->setHidden(true);
    }
    static std::shared_ptr<UIImage> picture(int width, int height) {
        return UIImage::withBitmap(testsupport::halves(width, height));
    }
};

TEST_F(Viewer, PicturesAreFittedToTheScreenAndCentred) {
    struct Case {
        int width, height;
        double scale;
        CGRect frame;
    } cases[] = {
        {3000, 2000, 1, {0, (568 - 320 * 2000 / 3000.0) / 2, 320, 320 * 2000 / 3000.0}},
        {100, 100, 1, {0, 124, 320, 320}},  // enlarged to cover, then fitted
        {640, 960, 2, {0, 44, 320, 480}},
        {300, 2000, 1, {(320 - 568 * 0.15) / 2, 0, 568 * 0.15, 568}},
    };
    for (const auto& c : cases) {
        Screen::mainScreen().setSize({320, 568}, c.scale);
        CGRect frame = CVXImageViewer::p_defaultFrameForImage(*picture(c.width, c.height));
        EXPECT_NEAR(frame.origin.x, c.frame.origin.x, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(frame.origin.y, c.frame.origin.y, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(frame.size.width, c.frame.size.width, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(frame.size.height, c.frame.size.height, 0.01) << c.width << "x" << c.height;
    }
    // A picture without pixels does not open.
    EXPECT_FALSE(viewer->showWithImage(nullptr, {10, 10, 50, 50}));
    EXPECT_TRUE(viewer->isHidden());
}

TEST_F(Viewer, ATapClosesIntoTheThumbnailAndDoubleTapsZoom) {
    Screen::mainScreen().setSize({320, 568}, 1);
    const CGRect thumbnail{50, 100, 60, 90};
    ASSERT_TRUE(viewer->showWithImage(picture(3000, 2000), thumbnail));
    EXPECT_GT(viewer->windowLevel(), CVXImageViewer::kStatusBarWindowLevel);
    EXPECT_FALSE(viewer->isHidden());
    harness.advance(0.3);
    EXPECT_EQ(viewer->frame(), (CGRect{0, 0, 320, 568}));
    EXPECT_NEAR(viewer->imageView()->frame().size.height, 213.33, 0.01);
    EXPECT_EQ(viewer->scrollView()->backgroundColor(), UIColor::blackColor());

    // Double taps zoom in and back and never close.
    harness.doubleTap(*viewer->imageView());
    harness.advance(0.6);
    EXPECT_EQ(viewer->scrollView()->zoomScale(), 2);
    EXPECT_FALSE(viewer->isHidden());
    harness.doubleTap(*viewer->imageView());
    harness.advance(0.6);
    EXPECT_EQ(viewer->scrollView()->zoomScale(), 1);
    EXPECT_FALSE(viewer->isHidden());
    // Zoomed, the picture stays centred in the screen.
    harness.doubleTap(*viewer->imageView());
    harness.advance(0.6);
    const CGSize content = viewer->scrollView()->contentSize();
    EXPECT_NEAR(viewer->imageView()->center().y,
                content.height / 2 + std::max(0.0, (568 - content.height) / 2), 0.01);

    // A tap while zoomed: back to 1, then into the thumbnail, hidden.
    harness.tap(*viewer->imageView());
    harness.advance(0.2);
    EXPECT_FALSE(viewer->isHidden());
    harness.advance(0.4);
    EXPECT_EQ(viewer->scrollView()->zoomScale(), 1);
    EXPECT_TRUE(viewer->isHidden());
    EXPECT_EQ(viewer->frame(), thumbnail);
    EXPECT_FALSE(viewer->tapDoubleFlag());
    // The next opening starts unzoomed; the first double tap zooms in.
    ASSERT_TRUE(viewer->showWithImage(picture(100, 100), thumbnail));
    harness.advance(0.3);
    harness.doubleTap(*viewer->imageView());
    harness.advance(0.6);
    EXPECT_EQ(viewer->scrollView()->zoomScale(), 2);
}

// ---- Voice rows ----

TEST_F(ChatCells, VoiceBubblesGrowWithTheDuration) {
    struct Case {
        double screenWidth, duration;
        int length;
    } cases[] = {{320, 0, 50},   {320, 1, 50},   {320, 2, 54},     {320, 10, 73}, {320, 30, 120},
                 {320, 59, 187}, {320, 60, 190}, {320, 120, 190},  {375, 2, 56},  {375, 30, 147},
                 {375, 60, 245}, {320, -4, 50},  {320, 1e300, 190}};
    for (const auto& c : cases) {
        Screen::mainScreen().setSize({c.screenWidth, 568}, 2);
        EXPECT_EQ(CVXChatMessageAudioCell::bubbleLengthForDuration(c.duration), c.length)
            << c.screenWidth << " wide, " << c.duration << " s";
    }
    Screen::mainScreen().setSize({320, 568}, 2);
    EXPECT_EQ(CVXChatMessageAudioCell::heightWithMessage(*voiceMessage("h", "v", 3, false)), 53);
    EXPECT_EQ(CVXChatMessageAudioCell::heightWithMessage(*voiceMessage("h", "v", 3, false, true)),
              73);
    EXPECT_EQ(CVXChatMessageAudioCell::heightWithMessage(*voiceMessage("h", "v", 3, true, true)),
              53);
}

TEST_F(ChatCells, AVoiceRowShowsItsDotUntilPlayedAndAnimatesOnlyForItsMessage) {
    auto unplayed = voiceMessage("v1", "voice-1", 12, false);
    auto played = voiceMessage("v2", "voice-2", 7, false);
    played->setStatus(kCVXMessageStatusPlayed);
    auto sent = voiceMessage("v3", "voice-3", 65, true);
    auto failed = voiceMessage("v4", "voice-4", 3, true);
    failed->setStatus(kCVXMessageStatusUnsent);
    show({unplayed, played, sent, failed});
    auto first = cellAt<CVXChatMessageAudioCell>(0);
    auto second = cellAt<CVXChatMessageAudioCell>(1);
    auto third = cellAt<CVXChatMessageAudioCell>(2);
    auto fourth = cellAt<CVXChatMessageAudioCell>(3);
    ASSERT_TRUE(first && second && third && fourth);
    EXPECT_EQ(first->durationLabel()->text(), "12''");
    EXPECT_EQ(third->durationLabel()->text(), "65''");
    EXPECT_EQ(first->bubbleButton()->frame(), (CGRect{50, 12.5, 50 + (140 * 12) / 60, 28}));
    EXPECT_EQ(third->bubbleButton()->frame(), (CGRect{320 - 190 - 50, 12.5, 190, 28}));
    // The dot: after the text of a received unplayed message, never on a played or sent one.
    EXPECT_FALSE(first->unReadMarkLabel()->isHidden());
    const CGRect dot = first->unReadMarkLabel()->frame();
    EXPECT_GT(dot.minX(), first->durationLabel()->frame().minX() + 5);
    EXPECT_EQ(dot.minY(), 12.5 + 28 - 20);
    EXPECT_EQ(dot.size, (CGSize{8, 8}));
    EXPECT_TRUE(second->unReadMarkLabel()->isHidden());
    EXPECT_TRUE(third->unReadMarkLabel()->isHidden());
    // A failed sent voice: only "重发", the mark left of the duration text.
    EXPECT_FALSE(fourth->sendFailButton()->isHidden());
    EXPECT_EQ(longPressMenu(*fourth), (std::vector<std::string>{"重发"}));
    UIMenuController::sharedMenuController().setMenuVisible(false, false);
    EXPECT_LT(fourth->sendFailButton()->frame().maxX(), fourth->bubbleButton()->frame().minX());

    // A tap asks for the file and tells the screen at once, before the file
    // arrives, only for a received message.
    feed->delegate->answered.insert(kCVXPlayActionName);
    // The screen shows the rows again while the tapped row's menu view still
    // forwards the tap: the menu view outlives its forwarding.
    feed->delegate->onPlay = [&] { table->reloadData(); };
    harness.tap(*first->foreGroundView());
    feed->delegate->onPlay = nullptr;
    window->layoutIfNeeded();
    first = cellAt<CVXChatMessageAudioCell>(0);
    second = cellAt<CVXChatMessageAudioCell>(1);
    third = cellAt<CVXChatMessageAudioCell>(2);
    EXPECT_EQ(feed->delegate->played.size(), 1u);
    EXPECT_EQ(feed->delegate->played[0], unplayed);
    auto asked = [&](const std::string& resource) {
        auto all = voices.identifiers();
        return std::find(all.begin(), all.end(), resource) != all.end();
    };
    EXPECT_TRUE(asked("voice-1"));
    harness.tap(*third->foreGroundView());
    EXPECT_TRUE(asked("voice-3"));
    EXPECT_EQ(feed->delegate->played.size(), 1u);
    voices.fail("voice-1");
    voices.fail("voice-3");

    // The player's notices: only the row of the named message animates.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.post("CVXChatRecordPlay", CVXValue(), CVXValue::map({{"audioID", CVXValue("v1")}}));
    ASSERT_TRUE(settle([&] { return first->voiceImageView()->isAnimating(); }));
    EXPECT_FALSE(second->voiceImageView()->isAnimating());
    EXPECT_FALSE(third->voiceImageView()->isAnimating());
    platform::host::HeadlessHost::snapshot(*window, "chat-voice-playing");
    center.post("CVXChatRecordStop", CVXValue(), CVXValue::map({{"audioID", CVXValue("other")}}));
    platform::dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(first->voiceImageView()->isAnimating());
    // Reused for other messages, no row goes on animating.
    show({played, sent, failed, unplayed});
    for (int row = 0; row < 4; ++row) {
        EXPECT_FALSE(cellAt<CVXChatMessageAudioCell>(row)->voiceImageView()->isAnimating()) << row;
    }
}

// ---- Group notices ----

TEST_F(ChatCells, NoticesNameMembersByStoredNameElseNicknameAndThePassengerAsYou) {
    Profiles profiles;
    profiles.stored = {"chen0003@ship.local"};
    names->names = {{"chen0003@ship.local", "陈三"}, {"li0004@ship.local", "李四"}};
    CVXGroupMemberChangedCell::setProfiles(profiles.hooks("me0001@ship.local"));
    struct Case {
        std::shared_ptr<CVXNotificationMessage> notice;
        std::string text;
    } cases[] = {
        {invitation("n1", "me0001@ship.local", {{"a@ship.local", "A"}, {"b@ship.local", "B"}}),
         "你邀请\u2068A\u2069、\u2068B\u2069加入了群聊"},
        {invitation("n2", "chen0003@ship.local", {{"me0001@ship.local", "me"}}),
         "\u2068陈三\u2069邀请你加入了群聊"},
        {invitation("n3", "chen0003@ship.local", {}), "\u2068陈三\u2069邀请加入了群聊"},
        {memberNotice("n4", kCVXNotificationMemberJoined, "chen0003@ship.local", "老陈"),
         "\u2068陈三\u2069加入了群聊"},
        {memberNotice("n5", kCVXNotificationMemberExited, "x@ship.local", "小李"),
         "\u2068小李\u2069退出了群聊"},
        {memberNotice("n6", kCVXNotificationMemberKicked, "me0001@ship.local", "我"),
         "\u2068我\u2069被踢出了群聊"},
        {memberNotice("n7", kCVXNotificationMemberKicked, "y@ship.local", ""), "被踢出了群聊"},
        // A nickname that would turn the rest of the notice around or split it.
        {memberNotice("n9", kCVXNotificationMemberJoined, "z@ship.local", "\u202Eevad\ncaptain"),
         "\u2068evad captain\u2069加入了群聊"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVXGroupMemberChangedCell::textForNotification(*c.notice), c.text)
            << c.notice->identifier();
    }
    // Kept under the notice: a profile stored later changes nothing until
    // the cache is emptied.
    auto later = memberNotice("n8", kCVXNotificationMemberJoined, "li0004@ship.local", "小李");
    EXPECT_EQ(CVXGroupMemberChangedCell::textForNotification(*later), "\u2068小李\u2069加入了群聊");
    {
        std::lock_guard lock(profiles.mutex);
        profiles.stored.insert("li0004@ship.local");
    }
    EXPECT_EQ(CVXGroupMemberChangedCell::textForNotification(*later), "\u2068小李\u2069加入了群聊");
    CVXCache::defaultCache().removeAllObjects();
    EXPECT_EQ(CVXGroupMemberChangedCell::textForNotification(*later), "\u2068李四\u2069加入了群聊");

    // The tip: text + 20 wide, + 8 high, 10 below the top, centred, row h + 33.
    show({cases[0].notice});
    auto cell = cellAt<CVXGroupMemberChangedCell>(0);
    ASSERT_TRUE(cell);
    const CGSize size =
        CVXGroupMemberChangedCell::sizeForText("你邀请\u2068A\u2069、\u2068B\u2069加入了群聊");
    EXPECT_EQ(cell->tipLabel()->frame(),
              (CGRect{(320 - (size.width + 20)) / 2, 10, size.width + 20, size.height + 8}));
    EXPECT_EQ(CVXGroupMemberChangedCell::heightWithMessage(*cases[0].notice), size.height + 33);
    EXPECT_EQ(cell->tipLabel()->text(), "你邀请\u2068A\u2069、\u2068B\u2069加入了群聊");
}

TEST_F(ChatCells, AnUnstoredInvitersProfileIsFetchedOffTheMainQueueAndTheRowReloads) {
    Profiles profiles;
    CVXGroupMemberChangedCell::setProfiles(profiles.hooks("me0001@ship.local"));
    auto notice = invitation("slow", "wang0002@ship.local", {{"me0001@ship.local", "me"}});
    show({notice});
    auto cell = cellAt<CVXGroupMemberChangedCell>(0);
    ASSERT_TRUE(cell);
    // The known name at once; the fetch waits off the main queue.
    EXPECT_EQ(cell->tipLabel()->text(), "\u2068王小明\u2069邀请你加入了群聊");
    ASSERT_TRUE(profiles.waitForFetch());
    EXPECT_FALSE(profiles.fetchedOnMain);
    EXPECT_EQ(profiles.fetches, 1);
    // The profile arrives: the name it stores shows once the row reloads.
    names->names["wang0002@ship.local"] = "王船长";
    CVXCache::defaultCache().removeAllObjects();
    profiles.release("wang0002@ship.local");
    ASSERT_TRUE(settle([&] {
        auto shown = cellAt<CVXGroupMemberChangedCell>(0);
        return shown && shown->tipLabel()->text() == "\u2068王船长\u2069邀请你加入了群聊";
    }));
    EXPECT_EQ(profiles.fetches, 1);
}

// ---- The article page ----

TEST(ArticlePage, OnlyAWellFormedWebAddressLoadsOnce) {
    testsupport::HttpTestServer server;
    int served = 0;
    server.server().Get("/h5/article/7", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("<html><body>今晚甲板音乐会</body></html>", "text/html");
    });
    server.start();
    auto window = UIWindow::create({0, 0, 320, 568});
    auto root = std::make_shared<UIViewController>();
    auto nav = UINavigationController::withRoot(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    const std::string refused[] = {"file:///etc/passwd",
                                   "javascript:alert(1)",
                                   "native://call",
                                   "http://",
                                   "http:// bad host",
                                   "not an address",
                                   "",
                                   "https://:80/x"};
    for (const auto& url : refused) {
        auto page = CVXOpenArticlePage(*root, url, "星空新闻");
        ASSERT_TRUE(page) << url;
        window->layoutIfNeeded();
        auto* article = dynamic_cast<CVXPublicMessageDetailViewController*>(page.get());
        ASSERT_TRUE(article && article->webView()) << url;
        EXPECT_EQ(article->webView()->request().url, "") << url;
        EXPECT_EQ(article->title(), "星空新闻");
        nav->popViewControllerAnimated(false);
    }
    auto page = CVXOpenArticlePage(*root, server.url("/h5/article/7"), "星空新闻");
    window->layoutIfNeeded();
    auto* article = dynamic_cast<CVXPublicMessageDetailViewController*>(page.get());
    ASSERT_TRUE(article);
    ASSERT_TRUE(platform::dispatch::runMainQueueUntil(
        [&] { return article->webView()->pageContent().find("音乐会") != std::string::npos; },
        std::chrono::seconds(10)));
    EXPECT_EQ(served, 1);
    EXPECT_EQ(nav->topViewController(), page.get());
    EXPECT_FALSE(article->webView()->scrollView().bounces());
    EXPECT_EQ(article->title(), "星空新闻");
    platform::host::HeadlessHost::snapshot(*window, "chat-article-page");
    article->backButtonAction();
    EXPECT_EQ(nav->topViewController(), root.get());
}

}  // namespace
