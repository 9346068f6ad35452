// The picker's full-screen preview: the album's photos one page each, in the
// grid's order, paged sideways; a photo zooms up to twice its size; the mark
// at the top selects the shown photo under the grid's limit (it works on the
// grid's own manager) and "发送" asks the delegate (the grid) to send the
// whole selection. Only the pages around the shown one exist. Main queue
// only.
#pragma once

#include <map>
#include <memory>

#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/ViewController.h"
#include "ui/photos/LXAssetsModel.h"

class CVXLXAssetsPrviewController;

class CVXLXAssetsPrviewControllerDelegate {
public:
    virtual ~CVXLXAssetsPrviewControllerDelegate() = default;
    virtual void finishAssetsPrviewController(CVXLXAssetsPrviewController&) = 0;
};

// One page: a zooming scroll view (1x to 2x) holding the photo, kept centred
// while it is smaller than the page.
class AssetsPrviewCell : public platform::uikit::View, public platform::uikit::ScrollViewDelegate {
public:
    static std::shared_ptr<AssetsPrviewCell> create(const platform::graphics::Rect& frame);
    explicit AssetsPrviewCell(const platform::graphics::Rect& frame);
    void configureImage(std::shared_ptr<platform::graphics::Image> image);
    platform::uikit::ScrollView& scrollView() const { return *scroll_; }
    platform::uikit::ImageView& imageView() const { return *image_; }
    void scrollViewDidScroll(platform::uikit::ScrollView&) override;
    void scrollViewDidZoom(platform::uikit::ScrollView& s) override { scrollViewDidScroll(s); }
    std::shared_ptr<platform::uikit::View> viewForZoomingInScrollView(
        platform::uikit::ScrollView&) override {
        return image_;
    }

private:
    void p_setupView();
    std::shared_ptr<platform::uikit::ScrollView> scroll_;
    std::shared_ptr<platform::uikit::ImageView> image_;
};

class CVXLXAssetsPrviewController : public platform::uikit::ViewController,
                                    public platform::uikit::ScrollViewDelegate {
public:
    size_t index() const { return index_; }
    void setIndex(size_t i) { index_ = i; }
    const std::shared_ptr<LXAssetsManager>& assetsManager() const { return manager_; }
    void setAssetsManager(std::shared_ptr<LXAssetsManager> m) { manager_ = std::move(m); }
    void setDelegate(std::weak_ptr<CVXLXAssetsPrviewControllerDelegate> d) {
        delegate_ = std::move(d);
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void scrollViewDidScroll(platform::uikit::ScrollView&) override;

    // The page shown (the select button's tag).
    size_t currentPage() const;
    const std::shared_ptr<platform::uikit::ScrollView>& pager() const { return pager_; }
    const std::shared_ptr<platform::uikit::Button>& selectButton() const { return select_; }
    const std::shared_ptr<platform::uikit::Button>& sendButton() const { return send_; }
    const std::shared_ptr<platform::uikit::Button>& backButton() const { return back_; }
    // The page view of a photo, when it exists.
    AssetsPrviewCell* pageAt(size_t index) const;

    void buttonBackTouchedAction();
    void buttonSelectTouchedAction();
    void buttonSendTouchedAction();

private:
    void p_setupView();
    void p_setupData(size_t index);
    void p_showPagesAround(size_t page);
    void p_updateSendButton();
    size_t count() const { return manager_ ? manager_->fetchedAssets().size() : 0; }

    size_t index_ = 0;
    std::shared_ptr<LXAssetsManager> manager_;
    std::weak_ptr<CVXLXAssetsPrviewControllerDelegate> delegate_;
    std::shared_ptr<platform::uikit::ScrollView> pager_;
    std::shared_ptr<platform::uikit::Button> back_;
    std::shared_ptr<platform::uikit::Button> select_;
    std::shared_ptr<platform::uikit::Button> send_;
    std::map<size_t, std::shared_ptr<AssetsPrviewCell>> pages_;
};
