// An on/off switch: a tap turns it over and sends value-changed; setting it
// in code sends nothing. Main queue only.
#pragma once

#include "platform/uikit/Control.h"

namespace platform::uikit {

class Switch : public Control {
public:
    static std::shared_ptr<Switch> create(const Rect& frame = {}) {
        return std::make_shared<Switch>(frame);
    }
    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c) {
        onTint_ = c;
        setNeedsDisplay();
    }

    Size sizeThatFits(Size) const override { return {51, 31}; }
    void draw(graphics::Context& context, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event& event) override;

private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

}  // namespace platform::uikit
