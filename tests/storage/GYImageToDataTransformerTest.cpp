/*
 * Turns a small two-coloured image into PNG bytes and back, checking size and corner pixels, then
 * checks that a null image and undecodable bytes give empty results.
 */
#include <gtest/gtest.h>

#include "platform/image/Image.h"
#include "storage/GYImageToDataTransformer.h"
#include "tests/support/ImageFixtures.h"

using testsupport::halves;
using testsupport::kBlue;
using testsupport::kRed;

TEST(GYImageToDataTransformer, PngRoundTripKeepsPixels) {
    GYImageToDataTransformer transformer;
    EXPECT_TRUE(GYImageToDataTransformer::allowsReverseTransformation());
    auto image = halves(7, 3);
    auto data = transformer.transformedValue(image);
    ASSERT_TRUE(data);
    // A PNG starts with eight fixed bytes; stopping here on shorter data keeps the index below in
    // range.
    ASSERT_GE(data->size(), 8u);
    EXPECT_EQ((*data)[1], 'P');  // a PNG signature
    auto back = transformer.reverseTransformedValue(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 7);
    EXPECT_EQ(back->height(), 3);
    EXPECT_EQ(back->pixel(0, 0), kRed);  // lossless
    // Counted from zero, (6, 2) is the corner opposite (0, 0) in a 7 by 3 image.
    EXPECT_EQ(back->pixel(6, 2), kBlue);
    EXPECT_FALSE(transformer.transformedValue(nullptr));
    EXPECT_EQ(transformer.reverseTransformedValue({1, 2, 3}), nullptr);
}
