/*
 * Lists album folders as groups of assets, decodes their pictures on demand and saves new ones as
 * PNG files. Each listing reads the disk afresh and builds new Asset objects, so what an asset has
 * learned lives only as long as that object. Sized pictures go through reduced, the full one
 * through full; both record the dimensions, and a zero size there marks a file not to be tried
 * again. The authorization status and the screen size are shared by the whole process. Callback
 * results are posted to the main queue, while the listing, encoding and writing run on the
 * caller's thread.
 */
#include "platform/device/PhotoLibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/FilePaths.h"
#include "platform/log/Log.h"

namespace platform::device {

namespace fs = std::filesystem;

namespace {

std::atomic<AuthorizationStatus> g_libraryStatus{AuthorizationStatus::Authorized};
// Guards g_screen, whose width and height must be read and written as a pair.
std::mutex g_screenMutex;
graphics::Size g_screen{640, 1136};
constexpr int kThumbnailPixels = 150;
// A file larger than this is not decoded (it would be no phone's photo).
constexpr uintmax_t kMaxImageBytes = 64u << 20;

std::string lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char of a non-ASCII name can hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Judges by the extension alone, in any case, without opening the file: "A.JPG" is a photo
// whatever it holds. Files with no type here stay out of the albums.
std::optional<AssetType> typeOf(const fs::path& file) {
    std::string ext = lower(file.extension().string());
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".bmp" ||
        ext == ".tif" || ext == ".tiff" || ext == ".heic" || ext == ".webp") {
        return AssetType::Photo;
    }
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") {
        return AssetType::Video;
    }
    return std::nullopt;
}

// The bitmap scaled to fit `box` (never enlarged), as an image of `scale`.
std::shared_ptr<graphics::Image> fitted(const std::shared_ptr<const image::Image>& b,
                                        graphics::Size box, double scale) {
    if (!b || b->width() <= 0 || b->height() <= 0) {
        return nullptr;
    }
    // The smallest factor wins, so both sides fit: 300 by 200 in a box of 150 gives min(1, 0.5,
    // 0.75) = 0.5, hence 150 by 100.
    double f = std::min({1.0, box.width / b->width(), box.height / b->height()});
    if (f >= 1) {
        return graphics::Image::withBitmap(b, scale);
    }
    // At least one pixel a side: a strip of 3000 by 4 in a box of 150 has f = 0.05, and its height
    // of 0.2 would round to 0.
    int w = std::max(1, static_cast<int>(std::lround(b->width() * f)));
    int h = std::max(1, static_cast<int>(std::lround(b->height() * f)));
    return graphics::Image::withBitmap(b->scaledToSize(w, h), scale);
}

PhotoLibraryError accessDenied() {
    return {PhotoLibrary::kErrorAccessDenied, "access to the photos is refused"};
}

}  // namespace

Asset::Asset(fs::path file, AssetType type) : file_(std::move(file)), type_(type) {}

std::string Asset::url() const {
    return "file://" + file_.string();
}

// A file whose size cannot be read, such as one deleted since the listing, counts as undecodable.
bool Asset::decodable() const {
    std::error_code ec;
    const auto bytes = fs::file_size(file_, ec);
    return type_ == AssetType::Photo && !ec && bytes <= kMaxImageBytes;
}

// Takes the mutex itself, so a caller must not hold it. The first size recorded stays; later calls
// change nothing and log nothing.
void Asset::learned(int width, int height) const {
    std::lock_guard lock(mutex_);
    if (!dimensions_) {
        dimensions_ = graphics::Size{double(width), double(height)};
        if (width <= 0 || height <= 0) {
            // Once per asset: a broken file shows as an empty tile, not a
            // log line per scroll.
            log::warn(log::Platform, "photo library: a photo could not be decoded");
        }
    }
}

// The lock covers only the look at the known size, not the decode, so a slow thumbnail does not
// block other readers of this asset. Two threads may therefore decode the same file at once, and
// learned keeps the first size.
std::shared_ptr<const image::Image> Asset::reduced(graphics::Size box, image::Reduce how) const {
    {
        std::lock_guard lock(mutex_);
        if (dimensions_ && dimensions_->width <= 0) {
            return nullptr;  // tried before: not a picture we decode
        }
    }
    if (!decodable()) {
        learned(0, 0);
        return nullptr;
    }
    auto decoded = image::decodeFileReduced(file_, static_cast<int>(std::ceil(box.width)),
                                            static_cast<int>(std::ceil(box.height)), how);
    learned(decoded.fullWidth, decoded.fullHeight);
    return decoded.image;
}

// Holds the lock through the decode, so callers arriving together wait and then share one bitmap
// instead of each decoding the whole photo. The weak pointer lets that memory go with its last
// holder; the next call decodes again.
std::shared_ptr<const image::Image> Asset::full() const {
    std::lock_guard lock(mutex_);
    if (auto kept = full_.lock()) {
        return kept;
    }
    if (dimensions_ && dimensions_->width <= 0) {
        return nullptr;
    }
    std::shared_ptr<const image::Image> b;
    if (decodable()) {
        b = image::decodeFileReduced(file_, 0, 0, image::Reduce::Fit).image;
    }
    if (!b) {
        // Known dimensions mean that an earlier decode already ran, so only an asset failing on
        // its first attempt is logged here.
        if (!dimensions_) {
            log::warn(log::Platform, "photo library: a photo could not be decoded");
        }
        // The zero size makes later calls of both full and reduced return null without touching
        // the file.
        dimensions_ = graphics::Size{};
        return nullptr;
    }
    dimensions_ = graphics::Size{double(b->width()), double(b->height())};
    full_ = b;
    return b;
}

// The lock is released before reduced runs, since reduced and learned take the same non-recursive
// mutex and would deadlock otherwise.
graphics::Size Asset::dimensions() const {
    {
        std::lock_guard lock(mutex_);
        if (dimensions_) {
            return *dimensions_;
        }
    }
    // The smallest decode there is tells the size (and the turn) of the whole.
    (void)reduced({1, 1}, image::Reduce::Fit);
    std::lock_guard lock(mutex_);
    return dimensions_ ? *dimensions_ : graphics::Size{};
}

std::shared_ptr<graphics::Image> Asset::thumbnail() const {
    auto b = reduced({kThumbnailPixels, kThumbnailPixels}, image::Reduce::MiddleSquare);
    // At scale 2, a square of 150 pixels measures 75 points a side.
    return b ? graphics::Image::withBitmap(b, 2) : nullptr;
}

std::shared_ptr<graphics::Image> Asset::aspectRatioThumbnail() const {
    return fitted(reduced({kThumbnailPixels, kThumbnailPixels}, image::Reduce::Fit),
                  {kThumbnailPixels, kThumbnailPixels}, 2);
}

std::shared_ptr<graphics::Image> Asset::fullScreenImage() const {
    // One copy serves both the decode and the fit, so a screen size set meanwhile cannot mix two
    // boxes.
    const auto screen = PhotoLibrary::screenPixelSize();
    return fitted(reduced(screen, image::Reduce::Fit), screen, 1);
}

std::shared_ptr<graphics::Image> Asset::fullResolutionImage() const {
    auto b = full();
    return b ? graphics::Image::withBitmap(b, 1) : nullptr;
}

AssetsGroup::AssetsGroup(std::string name, std::vector<AssetPtr> assets)
    : name_(std::move(name)), all_(std::move(assets)) {}

// Builds a new list on each call, in the order given to the constructor. The count and the poster
// go through it too, so a loop should keep the result.
std::vector<AssetPtr> AssetsGroup::assets() const {
    std::vector<AssetPtr> out;
    for (const auto& a : all_) {
        bool pass = filter_ == AssetsFilter::AllAssets ||
                    (filter_ == AssetsFilter::AllPhotos && a->type() == AssetType::Photo) ||
                    (filter_ == AssetsFilter::AllVideos && a->type() == AssetType::Video);
        if (pass) {
            out.push_back(a);
        }
    }
    return out;
}

// Walks back from the last asset and decodes until one thumbnail succeeds; videos and broken files
// give null and are passed over.
std::shared_ptr<graphics::Image> AssetsGroup::posterImage() const {
    auto list = assets();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto t = (*it)->thumbnail()) {
            return t;
        }
    }
    return nullptr;
}

fs::path PhotoLibrary::defaultFolder() {
    return foundation::FilePaths::library() / "Photos";
}

AuthorizationStatus PhotoLibrary::authorizationStatus() {
    return g_libraryStatus.load();
}

void PhotoLibrary::setAuthorizationStatus(AuthorizationStatus status) {
    g_libraryStatus.store(status);
}

void PhotoLibrary::setScreenPixelSize(graphics::Size size) {
    std::lock_guard lock(g_screenMutex);
    g_screen = size;
}

graphics::Size PhotoLibrary::screenPixelSize() {
    std::lock_guard lock(g_screenMutex);
    return g_screen;
}

PhotoLibrary::PhotoLibrary(fs::path folder) : folder_(std::move(folder)) {}

std::vector<AssetsGroupPtr> PhotoLibrary::groups(std::optional<PhotoLibraryError>* error) const {
    if (isRefused(authorizationStatus())) {
        if (error) {
            *error = accessDenied();
        }
        return {};
    }
    std::error_code ec;
    std::vector<fs::path> albums;
    // A missing folder sets ec and gives an empty loop, so it reads as no albums, not as an error.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        if (entry.is_directory(ec) && entry.path().filename().string()[0] != '.') {
            albums.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; the sort here and the one on the files below
    // provide the name order.
    std::sort(albums.begin(), albums.end());
    std::vector<AssetsGroupPtr> out;
    for (const auto& album : albums) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(album, ec)) {
            if (entry.is_regular_file(ec) && typeOf(entry.path())) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<AssetPtr> assets;
        for (const auto& f : files) {
            // The dereference holds because only files with a type were collected above.
            assets.push_back(std::make_shared<Asset>(f, *typeOf(f)));
        }
        out.push_back(std::make_shared<AssetsGroup>(album.filename().string(), std::move(assets)));
    }
    return out;
}

// The listing runs before this returns; only the callbacks wait for the main queue. They use the
// captured list, so the library itself may be gone by then.
void PhotoLibrary::enumerateGroups(std::function<void(AssetsGroupPtr group)> block,
                                   std::function<void(const PhotoLibraryError&)> failure) const {
    std::optional<PhotoLibraryError> error;
    auto list = groups(&error);
    dispatch::mainQueue()->async(
        [list = std::move(list), error, block = std::move(block), failure = std::move(failure)] {
            if (error) {
                if (failure) {
                    failure(*error);
                }
                return;
            }
            if (!block) {
                return;
            }
            for (const auto& g : list) {
                block(g);
            }
            // The closing null also comes when there are no albums, so a caller can rely on it as
            // the end mark.
            block(nullptr);
        });
}

// Lists every album again and compares URLs, so the result is a new Asset object, not the one that
// gave out the URL. With access refused the list is empty and the answer null.
AssetPtr PhotoLibrary::assetForURL(const std::string& url) const {
    for (const auto& g : groups()) {
        for (const auto& a : g->assets()) {
            if (a->url() == url) {
                return a;
            }
        }
    }
    return nullptr;
}

// Each outcome, refusal included, ends in the one post at the bottom, so completion never runs
// inside this call.
void PhotoLibrary::writeImageToSavedPhotosAlbum(
    const std::shared_ptr<graphics::Image>& image,
    std::function<void(std::optional<PhotoLibraryError> error)> completion) const {
    std::optional<PhotoLibraryError> error;
    if (isRefused(authorizationStatus())) {
        error = accessDenied();
    } else if (!image || !image->bitmap()) {
        error = PhotoLibraryError{kErrorWriteFailed, "no image to save"};
    } else {
        auto png = image->bitmap()->pngData();
        fs::path album = folder_ / kSavedPhotosAlbum;
        std::error_code ec;
        // The next free IMG_nnnn.png of the album.
        fs::path target;
        // Takes the lowest free number: with 0001 and 0003 present it picks IMG_0002.png. The four
        // digits are a minimum width, so 10000 prints five. With no number free, target stays
        // empty and the save fails below.
        for (int n = 1; n < 100000 && target.empty(); ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.png", n);
            if (!fs::exists(album / name, ec)) {
                target = album / name;
            }
        }
        // The order of the tests matters: png must be known to hold data before it is dereferenced
        // for the write.
        if (!png || target.empty() ||
            !foundation::writeFileAtomically(target, std::string(png->begin(), png->end()), ec)) {
            error = PhotoLibraryError{kErrorWriteFailed, "the photo could not be written"};
        }
    }
    dispatch::mainQueue()->async([completion = std::move(completion), error] {
        if (completion) {
            completion(error);
        }
    });
}

}  // namespace platform::device
