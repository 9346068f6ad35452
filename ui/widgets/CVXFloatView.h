// The full-window quick menu: a backdrop, four picture buttons with captions
// laid down the screen and a close button in the top-right corner. Picking a
// button closes the menu, then reports its index; a touch anywhere else, the
// close button or a hide notice closes it without a choice. The host adds it
// to the window before showing it and removes it once it has hidden. Main
// queue only.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKitNames.h"

class CVXFloatView;

class CVXFloatViewDelegate {
public:
    virtual ~CVXFloatViewDelegate() = default;
    virtual void floatView(CVXFloatView& view, size_t selectedIndex) = 0;
    // A show (true) or hide (false) movement ended.
    virtual void anmationCompletion(bool shown) = 0;
};

class CVXFloatView : public UIView {
public:
    static constexpr size_t kItemCount = 4;
    static constexpr double kItemWidth = 56;
    static constexpr double kItemHeight = 86;

    static std::shared_ptr<CVXFloatView> create(const CGRect& frame);
    explicit CVXFloatView(const CGRect& frame);
    ~CVXFloatView() override;

    void setDelegate(std::weak_ptr<CVXFloatViewDelegate> d) { delegate_ = std::move(d); }
    void showFloatView();
    void closeButtonFloatLayerAction();

    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<UIView>& layerRootView() const { return layerRootView_; }
    // The container of item i (its button and caption).
    const std::shared_ptr<UIView>& itemView(size_t i) const { return items_[i]; }
    // Where item i's container sits on a screen of that size.
    static CGPoint itemOrigin(size_t i, CGSize screen);

    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;

private:
    void initView();
    void p_loadPictures();
    void p_floatLayerMove(bool show);
    void floatLayerButtonAction(UIButton& button);

    std::shared_ptr<UIImageView> backdrop_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UIView> layerRootView_;
    std::array<std::shared_ptr<UIView>, kItemCount> items_;
    std::array<std::shared_ptr<UIButton>, kItemCount> buttons_;
    bool picturesLoaded_ = false;
    std::weak_ptr<CVXFloatViewDelegate> delegate_;
    platform::foundation::ObserverSet observers_;
};
