/*
 * Keeps a tree of layers and paints it into a graphics context. Inserting and removing keep two
 * sides in step, the parent's list of owning pointers and the child's raw back pointer, so both
 * change together. Painting walks the tree depth first, with each layer drawn in its own
 * coordinates. Animations are only stored here; painting does not read them.
 */
#include "platform/uikit/Layer.h"

#include <algorithm>

#include "platform/graphics/Path.h"

namespace platform::uikit {

using graphics::Path;
using graphics::Rect;

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    if (!layer || layer.get() == this) {
        return;
    }
    // Detaching comes before the index is clamped. Re-adding the first of three sublayers passes
    // index 3, which clamps to 2 in the shortened list and still lands last.
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<long>(std::min(index, sublayers_.size())),
                      std::move(layer));
}

void Layer::removeFromSuperlayer() {
    if (!superlayer_) {
        return;
    }
    // The parent's list may hold the last owning pointer, so this copy keeps the layer alive until
    // superlayer_ is cleared.
    auto keep = shared_from_this();
    auto& siblings = superlayer_->sublayers_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    superlayer_ = nullptr;
}

void Layer::addAnimation(const LayerAnimation& animation, const std::string& key) {
    animations_[key] = animation;
    recorded_.push_back(animation);
}

std::optional<LayerAnimation> Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    if (it == animations_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : animations_) {
        keys.push_back(k);
    }
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
    animations_.erase(key);
}

void Layer::removeAllAnimations() {
    animations_.clear();
}

void Layer::drawInContext(graphics::Context& context) {
    if (contents_) {
        context.drawImage(*contents_, bounds());
    }
}

void Layer::render(graphics::Context& context) {
    if (hidden_ || opacity_ <= 0.01) {
        return;
    }
    context.save();
    if (opacity_ < 1) {
        context.beginTransparencyLayer(opacity_);
    }
    Rect b = bounds();
    Path shape = Path::roundedRect(b, cornerRadius_);
    if (background_) {
        context.setFillColor(*background_);
        context.fill(shape);
    }
    // This inner save bounds the clips below, so they end before the border is stroked over the
    // sublayers.
    context.save();
    if (masksToBounds_) {
        context.clip(shape);
    }
    if (mask_) {
        context.clip(Path::roundedRect(mask_->frame(), mask_->cornerRadius()));
    }
    drawInContext(context);
    for (const auto& sub : sublayers_) {
        context.save();
        context.translate(sub->frame().origin.x, sub->frame().origin.y);
        sub->render(context);
        context.restore();
    }
    context.restore();
    if (borderWidth_ > 0) {
        context.setStrokeColor(borderColor_);
        context.setLineWidth(borderWidth_);
        // A stroke straddles its path, so the inset keeps it inside the bounds: width 2 and radius
        // 6 give a path inset by 1 with radius 5.
        context.stroke(Path::roundedRect(b.insetBy(borderWidth_ / 2, borderWidth_ / 2),
                                         std::max(0.0, cornerRadius_ - borderWidth_ / 2)));
    }
    if (opacity_ < 1) {
        context.endTransparencyLayer();
    }
    context.restore();
}

}  // namespace platform::uikit
