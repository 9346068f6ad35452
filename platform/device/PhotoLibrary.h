// The device's photo albums: each folder under Library/Photos/ in the
// application home is an album, each image file in it (name order) a photo
// asset and each .mp4/.mov/.m4v file a video asset, so a person can fill the
// albums by hand. Images are decoded upright, each at the size asked for
// (a thumbnail never decodes the whole photo); an asset keeps only its size,
// and its full picture only while someone holds it. Saving to the saved-photos album writes a PNG
// into its folder, unless access to the photos is refused. Enumeration and saving answer on the
// main queue. Main queue for the library; assets and groups are immutable apart from their caches
// and may be shared.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Authorization.h"
#include "platform/graphics/Image.h"
#include "platform/image/ReducedImage.h"

namespace platform::device {

enum class AssetType { Photo, Video };
enum class AssetsFilter { AllPhotos, AllVideos, AllAssets };

class Asset {
public:
    Asset(std::filesystem::path file, AssetType type);
    AssetType type() const { return type_; }
    // "file://" and the file's path: stable for the file, one per asset.
    std::string url() const;
    const std::filesystem::path& file() const { return file_; }
    // In pixels, upright; zero for videos and undecodable files.
    graphics::Size dimensions() const;
    // The middle square, 150 pixels a side at scale 2.
    std::shared_ptr<graphics::Image> thumbnail() const;
    // The whole picture within 150 pixels, at scale 2.
    std::shared_ptr<graphics::Image> aspectRatioThumbnail() const;
    // Within the screen's size in pixels (see setScreenPixelSize), never enlarged.
    std::shared_ptr<graphics::Image> fullScreenImage() const;
    std::shared_ptr<graphics::Image> fullResolutionImage() const;

private:
    // The picture decoded to fit (or cover) the box, upright; the asset
    // learns its size on the way. Nothing for videos and undecodable files.
    std::shared_ptr<const image::Image> reduced(graphics::Size box, image::Reduce how) const;
    std::shared_ptr<const image::Image> full() const;
    bool decodable() const;
    void learned(int width, int height) const;
    std::filesystem::path file_;
    AssetType type_;
    mutable std::mutex mutex_;
    // Known once any decode has run; zero for a file that did not decode.
    mutable std::optional<graphics::Size> dimensions_;
    mutable std::weak_ptr<const image::Image> full_;
};

using AssetPtr = std::shared_ptr<Asset>;

class AssetsGroup {
public:
    AssetsGroup(std::string name, std::vector<AssetPtr> assets);
    const std::string& name() const { return name_; }
    // Under the filter set on the group (all assets until one is set).
    void setAssetsFilter(AssetsFilter filter) { filter_ = filter; }
    size_t numberOfAssets() const { return assets().size(); }
    std::vector<AssetPtr> assets() const;
    // The thumbnail of the last asset passing the filter; null when none has one.
    std::shared_ptr<graphics::Image> posterImage() const;

private:
    std::string name_;
    std::vector<AssetPtr> all_;
    AssetsFilter filter_ = AssetsFilter::AllAssets;
};

using AssetsGroupPtr = std::shared_ptr<AssetsGroup>;

struct PhotoLibraryError {
    int code = 0;
    std::string message;
};

class PhotoLibrary {
public:
    static constexpr int kErrorAccessDenied = -3311;
    static constexpr int kErrorWriteFailed = -3301;
    static constexpr const char* kSavedPhotosAlbum = "Saved Photos";

    // Library/Photos/ under the application home.
    static std::filesystem::path defaultFolder();
    static AuthorizationStatus authorizationStatus();
    // The refusal switch: Denied or Restricted makes every read and save fail.
    static void setAuthorizationStatus(AuthorizationStatus status);

    // The screen full-screen images fit in; 640 x 1136 until a host sets it.
    static void setScreenPixelSize(graphics::Size size);
    static graphics::Size screenPixelSize();

    explicit PhotoLibrary(std::filesystem::path folder = defaultFolder());

    // The albums in name order; an error when access is refused.
    std::vector<AssetsGroupPtr> groups(std::optional<PhotoLibraryError>* error = nullptr) const;
    // On the main queue: `block` once per album and once more with null at
    // the end; or `failure` once when access is refused.
    void enumerateGroups(std::function<void(AssetsGroupPtr group)> block,
                         std::function<void(const PhotoLibraryError&)> failure) const;
    // The asset at a URL this library gave out; null when it is gone.
    AssetPtr assetForURL(const std::string& url) const;

    // Writes the image as a PNG into the saved-photos album; `completion`
    // runs on the main queue with no error, or with one when access is
    // refused or the file cannot be written (nothing is written then).
    void writeImageToSavedPhotosAlbum(
        const std::shared_ptr<graphics::Image>& image,
        std::function<void(std::optional<PhotoLibraryError> error)> completion) const;

private:
    std::filesystem::path folder_;
};

}  // namespace platform::device
