// A photo library a person could have filled: "Beach" (two PNGs and a JPEG),
// "Clips" (a video only) and "Harbour" (a PNG and a file that is no
// picture), under the test's own application home.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/PhotoLibrary.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/support/ImageFixtures.h"

namespace photofixtures {

namespace fs = std::filesystem;
using Bytes = platform::image::Image::Bytes;

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeBytes(const fs::path& file, const Bytes& bytes) {
    writeBytes(file, std::string(bytes.begin(), bytes.end()));
}

// A picture of one colour, w x h pixels.
inline void writeSolid(const fs::path& file, int w, int h, uint32_t rgba) {
    Bytes pixels;
    for (int i = 0; i < w * h; ++i) {
        pixels.insert(pixels.end(),
                      {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                       static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)});
    }
    auto image = platform::image::Image::fromRGBA(w, h, pixels);
    writeBytes(file, file.extension() == ".jpg" ? *image->jpegData(0.9) : *image->pngData());
}

inline fs::path makeLibrary() {
    fs::path root = platform::device::PhotoLibrary::defaultFolder();
    writeSolid(root / "Beach/a.png", 640, 480, 0xE04040FF);
    writeSolid(root / "Beach/b.png", 300, 400, 0x40A040FF);
    writeSolid(root / "Beach/c.jpg", 200, 200, 0x4060E0FF);
    writeBytes(root / "Clips/clip.mp4", std::string("not really a film"));
    writeSolid(root / "Harbour/d.png", 120, 90, 0xE0C040FF);
    writeBytes(root / "Harbour/broken.jpg", std::string("\xFF\xD8 broken"));
    return root;
}

}  // namespace photofixtures
