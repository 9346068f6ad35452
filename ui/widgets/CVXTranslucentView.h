// A translucent pill with a light ring: a white outer view at alpha 0.2
// around a dark blue gradient, built once from the frame it is made with.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"

class CVXTranslucentView : public UIView {
public:
    static std::shared_ptr<CVXTranslucentView> create(const CGRect& frame) {
        return std::make_shared<CVXTranslucentView>(frame);
    }
    explicit CVXTranslucentView(const CGRect& frame);

    // Read when the view is built; a later change does not rebuild it.
    double ringWidth() const { return ringWidth_; }
    void setRingWidth(double w) { ringWidth_ = w; }

private:
    double ringWidth_ = 2;
};
