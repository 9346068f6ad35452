// A segmented control draws its titles in the font and colour set for their
// state: the selected segment's over the normal ones, attribute by attribute.
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/SegmentedControl.h"

namespace {

using namespace platform::uikit;
using platform::graphics::Font;

// Renders a two-segment control off screen into a bitmap and searches it for the title colours.
// Red is set for the selected state only and blue for the normal state, so the left half must hold
// red and no blue, and the right half the reverse.
TEST(SegmentTitles, EachStateDrawsItsOwnColour) {
    auto control = SegmentedControl::withItems({"消息", "通话"});
    control->setFrame({0, 0, 160, 28});
    control->setTintColor(Color::rgba(0.5, 0.5, 0.5));
    control->setSelectedSegmentIndex(0);
    control->setTitleTextAttributes({Font::boldSystemFontOfSize(15), Color::rgba(0, 0, 1)},
                                    ControlStateNormal);
    control->setTitleTextAttributes({std::nullopt, Color::rgba(1, 0, 0)}, ControlStateSelected);
    EXPECT_EQ(control->titleTextAttributesForState(ControlStateSelected).color,
              Color::rgba(1, 0, 0));
    auto picture = platform::host::HeadlessHost::render(*control, 2.0);
    ASSERT_TRUE(picture);
    // Counts exact matches in the half that starts at x0. Half-point steps fit the render scale of
    // 2 and give 144 by 48 samples; the shift drops the pixel's low byte, leaving 24 bits to
    // compare with rgb.
    auto count = [&](double x0, uint32_t rgb) {
        int n = 0;
        for (double y = 2; y < 26; y += 0.5) {
            for (double x = x0 + 4; x < x0 + 76; x += 0.5) {
                n += (picture->pixelAtPoint({x, y}) >> 8) == rgb;
            }
        }
        return n;
    };
    EXPECT_GT(count(0, 0xff0000), 20) << "the selected title in its own colour";
    EXPECT_EQ(count(80, 0xff0000), 0);
    EXPECT_GT(count(80, 0x0000ff), 20) << "the other title in the normal colour";
    EXPECT_EQ(count(0, 0x0000ff), 0);
}

}  // namespace
