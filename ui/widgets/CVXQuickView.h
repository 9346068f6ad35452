// A view laid out by its nib around one button; the button's tap is handed
// to the delegate together with the view.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"

class CVXQuickView;

class CVXQuickViewDelegate {
public:
    virtual ~CVXQuickViewDelegate() = default;
    virtual void quickView(CVXQuickView& view, UIResponder* object) = 0;
};

class CVXQuickView : public UIView {
public:
    using UIView::UIView;
    void setDelegate(std::weak_ptr<CVXQuickViewDelegate> d) { delegate_ = std::move(d); }
    void quickViewButtonAction(UIResponder* sender) {
        if (auto delegate = delegate_.lock()) {
            delegate->quickView(*this, sender);
        }
    }

private:
    std::weak_ptr<CVXQuickViewDelegate> delegate_;
};
