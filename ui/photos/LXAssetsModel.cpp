/*
 * Loads albums and assets from the photo library and keeps track of which assets are selected.
 * Both loaders work alike: a fetch clears the old result, takes a new generation number, then adds
 * to a working list as the library reports groups, publishing that list and calling the block as
 * it grows. Callbacks of an older generation do nothing. The manager sits on top of the assets
 * loader: each answer prunes its selection and lets it cache the album in display order.
 */
#include "ui/photos/LXAssetsModel.h"

#include <algorithm>

using platform::device::AssetsGroupPtr;

// A null asset is similar to nothing, not even to another null.
bool LXAssetsAreSimilar(const LXAsset& a, const LXAsset& b) {
    return a && b && a->url() == b->url();
}

// Without predicates the asset passes at once and its dimensions are not read.
bool LXBaseLoader::passes(const LXAsset& asset) const {
    return !filter_.predicates() || filter_.isSizeMatch(asset->dimensions());
}

// Matches groups by exact name. Two albums of one name holding 3 and 2 passing assets answer first
// with 3 assets, then with 5.
void LXAssetsLoader::fetchAssetsFromAlbum(const std::string& albumName, Block block) {
    removeFetchedAssets();
    const uint64_t generation = beginFetch();
    auto working = std::make_shared<LXAssets>();
    std::weak_ptr<LXBaseLoader> weak = weak_from_this();
    // Gives null once a newer fetch has begun or the loader is gone. Both callbacks ask it first,
    // so a late answer cannot overwrite a newer result.
    auto mine = [weak, generation]() -> LXAssetsLoader* {
        auto self = weak.lock();
        return self && self->isCurrent(generation) ? static_cast<LXAssetsLoader*>(self.get())
                                                   : nullptr;
    };
    library()->enumerateGroups(
        [mine, working, albumName, block](const AssetsGroupPtr& group) {
            LXAssetsLoader* self = mine();
            if (!self || !group || group->name() != albumName) {
                return;
            }
            // Set before the assets are read, so that the list below is the filtered one.
            if (auto f = self->filter().assetsFilter()) {
                group->setAssetsFilter(*f);
            }
            for (const auto& asset : group->assets()) {
                if (self->passes(asset)) {
                    working->push_back(asset);
                }
            }
            // Published before the block runs, because the manager reads the loader's list rather
            // than keeping the one it is handed.
            self->fetched_ = *working;
            if (block) {
                block(self->fetched_, std::nullopt);
            }
        },
        [mine, block](const LXError& error) {
            if (mine() && block) {
                block({}, error);
            }
        });
}

void LXAlbumsLoader::fetchAlbumNames(Block block) {
    removeFetchedObjects();
    const uint64_t generation = beginFetch();
    // Shared with the callback, so the albums found so far are kept from one group to the next.
    auto working = std::make_shared<Albums>();
    std::weak_ptr<LXBaseLoader> weak = weak_from_this();
    auto mine = [weak, generation]() -> LXAlbumsLoader* {
        auto self = weak.lock();
        return self && self->isCurrent(generation) ? static_cast<LXAlbumsLoader*>(self.get())
                                                   : nullptr;
    };
    library()->enumerateGroups(
        [mine, working, block](const AssetsGroupPtr& group) {
            LXAlbumsLoader* self = mine();
            if (!self || !group) {
                return;
            }
            if (auto f = self->filter().assetsFilter()) {
                group->setAssetsFilter(*f);
            }
            auto assets = group->assets();
            // Stops at the first asset that passes, so one match is enough to list the album.
            const bool match = std::any_of(assets.begin(), assets.end(),
                                           [self](const LXAsset& a) { return self->passes(a); });
            if (match || self->returnEmpty_) {
                // The last argument marks an album that is listed although nothing in it passes,
                // which happens only when empty albums are wanted.
                working->push_back(std::make_shared<AlbumRepresentation>(
                    group->name(), group->posterImage(), !match));
                self->albums_ = *working;
                if (block) {
                    block(self->fetchedAlbumRepresentations(), std::nullopt);
                }
            }
            // Reached with an empty list only while no album has been added. The empty answer
            // tells the caller the fetch is under way; after the first added album, skipped ones
            // stay silent.
            if (working->empty() && block) {
                block({}, std::nullopt);
            }
        },
        [mine, block](const LXError& error) {
            if (mine() && block) {
                block({}, error);
            }
        });
}

LXAlbumsLoader::Albums LXAlbumsLoader::fetchedAlbumRepresentations() const {
    // Reverses a copy. The stored list stays in library order, so albums added later still go at
    // its end.
    Albums out = albums_;
    if (shouldReverseOrder()) {
        std::reverse(out.begin(), out.end());
    }
    return out;
}

// Ignores null and any asset whose URL is already held, which keeps the set free of duplicates.
void LXAssetsContainer::addAsset(const LXAsset& asset) {
    if (asset && !assetExists(asset)) {
        assets_.push_back(asset);
    }
}

// Compares by URL, so an asset object from an earlier fetch still removes its newer twin. An asset
// that is not held changes nothing.
void LXAssetsContainer::removeAsset(const LXAsset& asset) {
    auto it = std::find_if(assets_.begin(), assets_.end(),
                           [&](const LXAsset& a) { return LXAssetsAreSimilar(a, asset); });
    if (it != assets_.end()) {
        assets_.erase(it);
    }
}

LXAsset LXAssetsContainer::assetSimilarTo(const LXAsset& asset) const {
    for (const auto& a : assets_) {
        if (LXAssetsAreSimilar(a, asset)) {
            return a;
        }
    }
    return nullptr;
}

std::shared_ptr<LXAssetsManager> LXAssetsManager::managerWithLoader(
    std::shared_ptr<LXAssetsLoader> loader) {
    return std::make_shared<LXAssetsManager>(std::move(loader));
}

// Drops both cached copies. Until an answer marks the cache valid again, fetchedAssets reads the
// loader afresh.
void LXAssetsManager::cleanupBeforeFetch() {
    cacheValid_ = false;
    cached_.reset();
    cachedReversed_.reset();
}

void LXAssetsManager::fetchAssetsWithAlbumName(const std::string& albumName, Block block) {
    cleanupBeforeFetch();
    std::weak_ptr<LXAssetsManager> weak = weak_from_this();
    loader_->fetchAssetsFromAlbum(
        albumName, [weak, block](const LXAssets& assets, const std::optional<LXError>& error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // On failure the selection is left as it was and the cache stays invalid.
            if (error) {
                if (block) {
                    block(0, error);
                }
                return;
            }
            // Walks the answer rather than the old selection, so the order becomes the answer's:
            // with c then a selected, an album of a, b, c leaves a, c.
            LXAssetsContainer kept;
            for (const auto& asset : assets) {
                if (self->selection_.assetExists(asset)) {
                    kept.addAsset(asset);
                }
            }
            self->selection_.setAssets(kept.assets());
            // A second album of the same name answers with more assets:
            // copies kept from the first answer would show too few.
            self->cleanupBeforeFetch();
            // Has to follow the cleanup, which clears this flag, and come before the block, whose
            // caller may read the assets at once.
            self->cacheValid_ = true;
            if (block) {
                block(assets.size(), std::nullopt);
            }
        });
}

LXAssets LXAssetsManager::selectedAssets() const {
    LXAssets out = selection_.assets();
    if (loader_->shouldReverseOrder()) {
        std::reverse(out.begin(), out.end());
    }
    return out;
}

// Returns a reference into this manager. A new fetch or answer drops the cached lists, and while
// no answer has come each call rewrites the fresh one, so do not hold on to it.
const LXAssets& LXAssetsManager::fetchedAssets() const {
    const bool reverse = loader_->shouldReverseOrder();
    if (!cacheValid_) {
        fresh_ = loader_->fetchedAssets();
        if (reverse) {
            std::reverse(fresh_.begin(), fresh_.end());
        }
        return fresh_;
    }
    if (!cached_) {
        cached_ = loader_->fetchedAssets();
    }
    if (!reverse) {
        return *cached_;
    }
    // Built from the forward copy on first need and kept beside it, so changing the loader's order
    // needs no new fetch.
    if (!cachedReversed_) {
        cachedReversed_ = LXAssets(cached_->rbegin(), cached_->rend());
    }
    return *cachedReversed_;
}
