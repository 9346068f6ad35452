// The composite group avatar: five member pictures of 200 by 200 pixels
// composed at 200 by 200 points, as each descriptor request makes it anew.
// Goal: under 2 ms.
#include <benchmark/benchmark.h>

#include "modules/groups/KXCircularAvatar.h"

namespace {

// A picture with some detail, so that scaling samples real colours.
CVXImageRef memberPicture(int seed) {
    constexpr int kSide = 200;
    platform::image::Image::Bytes rgba(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            p[0] = static_cast<uint8_t>(x + seed * 40);
            p[1] = static_cast<uint8_t>(y * 2 + seed * 10);
            p[2] = static_cast<uint8_t>((x ^ y) + seed);
            p[3] = 0xFF;
        }
    }
    return platform::image::Image::fromRGBA(kSide, kSide, rgba);
}

void CompositeOfFiveAt200(benchmark::State& state) {
    std::vector<CVXImageRef> images;
    for (int i = 0; i < 5; ++i) {
        images.push_back(memberPicture(i));
    }
    for (auto _ : state) {
        KXCircularAvatar avatar({200, 200}, images);
        benchmark::DoNotOptimize(avatar.avatarImage());
    }
}
BENCHMARK(CompositeOfFiveAt200)->Unit(benchmark::kMicrosecond);

}  // namespace
