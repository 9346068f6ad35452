// The full-screen overlay with pictures of the ship card and the cabin card,
// opened from the login, profile and forgotten-password screens.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"

class CVXLoginInfoView : public UIView {
public:
    static constexpr int64_t kCloseShipCardTag = 20;
    static constexpr int64_t kCloseCabinCardTag = 21;

    using UIView::UIView;
    // The first view of the nib "LoginInfo", sized to the screen and hidden
    // with both cards hidden.
    static std::shared_ptr<CVXLoginInfoView> loadHidden();

    void awakeFromNib() override;
    void isShowShipCardView(bool show);
    void isShowCabinCardView(bool show);
    void closeButtonAcrtion(UIButton& sender);

    std::weak_ptr<UIView> shipCardView, cabinCardView;
};
