// The photo picker's model: the album loader (each album with its poster and
// whether any of its assets passes the filter), the assets loader (the
// assets of one album that pass the filter), the selection container and the
// manager of the open album (its assets as shown, the selection and the
// limit the screens apply). Two assets are the same photo when their URLs
// are equal, so an asset from one enumeration matches the one for the same
// file from a later one. Only the latest fetch of a loader answers: one
// started before it is ignored. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/PhotoLibrary.h"
#include "ui/photos/LXFilter.h"

using LXAsset = platform::device::AssetPtr;
using LXAssets = std::vector<LXAsset>;
using LXError = platform::device::PhotoLibraryError;

bool LXAssetsAreSimilar(const LXAsset& a, const LXAsset& b);

// One entry of the album list.
class AlbumRepresentation {
public:
    AlbumRepresentation(std::string name, std::shared_ptr<platform::graphics::Image> headImage,
                        bool isEmpty)
        : name_(std::move(name)), image_(std::move(headImage)), empty_(isEmpty) {}
    const std::string& name() const { return name_; }
    const std::shared_ptr<platform::graphics::Image>& image() const { return image_; }
    bool isEmpty() const { return empty_; }

private:
    std::string name_;
    std::shared_ptr<platform::graphics::Image> image_;
    bool empty_;
};

class LXBaseLoader : public std::enable_shared_from_this<LXBaseLoader> {
public:
    LXBaseLoader(std::shared_ptr<platform::device::PhotoLibrary> library, LXFilter filter)
        : library_(std::move(library)), filter_(std::move(filter)) {}
    virtual ~LXBaseLoader() = default;
    const std::shared_ptr<platform::device::PhotoLibrary>& library() const { return library_; }
    const LXFilter& filter() const { return filter_; }
    bool shouldReverseOrder() const { return reverse_; }
    void setShouldReverseOrder(bool r) { reverse_ = r; }

    // Whether the asset passes the size predicates (its size is read only
    // when there are predicates to ask).
    bool passes(const LXAsset& asset) const;
    // Whether a fetch is still the latest one.
    bool isCurrent(uint64_t generation) const { return generation == generation_; }

protected:
    // Starts a fetch: answers of earlier fetches are ignored from now on.
    uint64_t beginFetch() { return ++generation_; }

private:
    std::shared_ptr<platform::device::PhotoLibrary> library_;
    LXFilter filter_;
    bool reverse_ = true;
    uint64_t generation_ = 0;
};

class LXAssetsLoader : public LXBaseLoader {
public:
    using Block = std::function<void(const LXAssets& assets, const std::optional<LXError>& error)>;
    using LXBaseLoader::LXBaseLoader;
    // The album's assets in library order, answered once per album of that
    // name (a second album of the same name answers with both albums'
    // assets); never for a name no album has; (empty, error) on failure.
    virtual void fetchAssetsFromAlbum(const std::string& albumName, Block block);
    void removeFetchedAssets() { fetched_.clear(); }
    const LXAssets& fetchedAssets() const { return fetched_; }

protected:
    LXAssets fetched_;
};

class LXAlbumsLoader : public LXBaseLoader {
public:
    using Albums = std::vector<std::shared_ptr<AlbumRepresentation>>;
    using Block = std::function<void(const Albums& albums, const std::optional<LXError>& error)>;
    using LXBaseLoader::LXBaseLoader;
    // Answers once per album added, and once per album found empty while
    // none was added yet; (empty, error) on failure.
    void fetchAlbumNames(Block block);
    void removeFetchedObjects() { albums_.clear(); }
    // In library order, reversed when shouldReverseOrder.
    Albums fetchedAlbumRepresentations() const;
    bool shouldReturnEmptyAlbums() const { return returnEmpty_; }
    void setShouldReturnEmptyAlbums(bool r) { returnEmpty_ = r; }

private:
    Albums albums_;
    bool returnEmpty_ = false;
};

// An ordered set of assets, no two similar.
class LXAssetsContainer {
public:
    void setAssets(const LXAssets& assets) { assets_ = assets; }
    void addAsset(const LXAsset& asset);
    void removeAsset(const LXAsset& asset);
    void removeAllAssets() { assets_.clear(); }
    bool assetExists(const LXAsset& asset) const { return assetSimilarTo(asset) != nullptr; }
    LXAsset assetSimilarTo(const LXAsset& asset) const;
    size_t count() const { return assets_.size(); }
    const LXAssets& assets() const { return assets_; }

private:
    LXAssets assets_;
};

class LXAssetsManager : public std::enable_shared_from_this<LXAssetsManager> {
public:
    using Block = std::function<void(size_t count, const std::optional<LXError>& error)>;
    static std::shared_ptr<LXAssetsManager> managerWithLoader(std::shared_ptr<LXAssetsLoader> l);
    explicit LXAssetsManager(std::shared_ptr<LXAssetsLoader> loader) : loader_(std::move(loader)) {}

    const std::shared_ptr<LXAssetsLoader>& loader() const { return loader_; }
    void cleanupBeforeFetch();
    // Each answer keeps the selection to the assets still in the album (the
    // new asset objects, in library order) and reports the album's count.
    void fetchAssetsWithAlbumName(const std::string& albumName, Block block);

    // The limit is the screens' to apply: these never look at it.
    void selectAsset(const LXAsset& asset) { selection_.addAsset(asset); }
    void deselectAsset(const LXAsset& asset) { selection_.removeAsset(asset); }
    void deselectAllAssets() { selection_.removeAllAssets(); }
    bool isAssetSelected(const LXAsset& asset) const { return selection_.assetExists(asset); }
    size_t selectedCount() const { return selection_.count(); }
    // The selection, reversed when the loader reverses.
    LXAssets selectedAssets() const;
    // The album's assets as shown: the loader's, reversed when it reverses;
    // kept after a fetch answered so each cell does not copy them again.
    const LXAssets& fetchedAssets() const;

    size_t sendPhotosMax() const { return max_; }
    void setSendPhotosMax(size_t max) { max_ = max; }

private:
    std::shared_ptr<LXAssetsLoader> loader_;
    LXAssetsContainer selection_;
    bool cacheValid_ = false;
    mutable std::optional<LXAssets> cached_;
    mutable std::optional<LXAssets> cachedReversed_;
    mutable LXAssets fresh_;
    size_t max_ = 0;
};
