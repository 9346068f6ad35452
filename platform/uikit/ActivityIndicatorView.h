// A spinner: started and stopped in code; hidden while stopped when asked.
// It draws still spokes (no timer runs, so it never keeps a test waiting).
// Main queue only.
#pragma once

#include "platform/uikit/View.h"

namespace platform::uikit {

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    static std::shared_ptr<ActivityIndicatorView> withStyle(ActivityIndicatorViewStyle style);
    explicit ActivityIndicatorView(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    ActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(ActivityIndicatorViewStyle s);
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> c) {
        color_ = c;
        setNeedsDisplay();
    }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    Size sizeThatFits(Size) const override;
    void draw(graphics::Context& context, const Rect& rect) override;

private:
    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace platform::uikit
