// The look of a view beyond its colour: rounded corners, a border, clipping,
// a mask, an image as contents, sublayers with frames, and the transitions
// and animations added to it (recorded, with their end state already shown).
// Main queue only; a view owns its layer, a layer owns its sublayers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform::uikit {

// A transition or animation added to a layer, kept for tests to read.
struct LayerAnimation {
    std::string type;     // "fade", "push", "moveIn", "reveal", or a key path
    std::string subtype;  // "fromLeft", "fromRight", "fromTop", "fromBottom" or empty
    double duration = 0.25;
    std::string timingFunction;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> layer() { return std::make_shared<Layer>(); }
    virtual ~Layer() = default;

    graphics::Rect frame() const { return frame_; }
    void setFrame(const graphics::Rect& r) { frame_ = r; }
    graphics::Rect bounds() const { return {{0, 0}, frame_.size}; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    graphics::Color borderColor() const { return borderColor_; }
    void setBorderColor(const graphics::Color& c) { borderColor_ = c; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; }
    std::optional<graphics::Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<graphics::Color> c) { background_ = c; }
    // Only what lies inside the mask's frame (with its corner radius) shows.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }
    const std::shared_ptr<graphics::Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<graphics::Image> image) { contents_ = std::move(image); }

    // Kept for screens that set them; shadows are not drawn.
    graphics::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const graphics::Color& c) { shadowColor_ = c; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    graphics::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(graphics::Size s) { shadowOffset_ = s; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void removeFromSuperlayer();
    Layer* superlayer() const { return superlayer_; }

    void addAnimation(const LayerAnimation& animation, const std::string& key);
    std::optional<LayerAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // Every animation ever added, in order, for tests.
    const std::vector<LayerAnimation>& recordedAnimations() const { return recorded_; }

    // Draws the layer's own content in its bounds (below its sublayers).
    virtual void drawInContext(graphics::Context& context);
    // Draws the layer and its sublayers; the context is at the layer's origin.
    void render(graphics::Context& context);

private:
    graphics::Rect frame_;
    bool hidden_ = false;
    double opacity_ = 1;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    graphics::Color borderColor_ = graphics::Color::blackColor();
    bool masksToBounds_ = false;
    std::optional<graphics::Color> background_;
    std::shared_ptr<Layer> mask_;
    std::shared_ptr<graphics::Image> contents_;
    graphics::Color shadowColor_ = graphics::Color::blackColor();
    double shadowOpacity_ = 0;
    graphics::Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    std::map<std::string, LayerAnimation> animations_;
    std::vector<LayerAnimation> recorded_;
};

}  // namespace platform::uikit
