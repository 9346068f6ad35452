#include "platform/image/ReducedImage.h"

#include <fstream>
#include <string>
#include <string_view>

namespace platform::image {

namespace detail {
// Beside the decoder it drives, in Image.cpp.
std::shared_ptr<Image> decodeReduced(std::string_view data, int width, int height, bool cover,
                                     bool square, int& fullWidth, int& fullHeight);
}  // namespace detail

Reduced decodeFileReduced(const std::filesystem::path& path, int width, int height, Reduce how) {
    // Read in one piece into a buffer of the file's size: a photo is
    // megabytes, which a buffer grown as it reads would copy again and again.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);  // fails for a folder
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        return {};
    }
    std::string data(static_cast<size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    // A file cut short meanwhile decodes as what was read (a JPEG cut short
    // decodes to nothing).
    data.resize(static_cast<size_t>(in.gcount()));
    Reduced out;
    out.image = detail::decodeReduced(data, width, height, how != Reduce::Fit,
                                      how == Reduce::MiddleSquare, out.fullWidth, out.fullHeight);
    return out;
}

}  // namespace platform::image
