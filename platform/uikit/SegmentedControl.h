// A row of segments (titles or images); a tap on a segment selects it and
// sends value-changed (a momentary control does not keep the selection).
// Main queue only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Control.h"

namespace platform::uikit {

// How the segments' titles are drawn in one state; what is unset keeps the
// control's own look.
struct SegmentTitleAttributes {
    std::optional<graphics::Font> font;
    std::optional<Color> color;
};

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    static std::shared_ptr<SegmentedControl> withItems(std::vector<std::string> titles);
    explicit SegmentedControl(const Rect& frame = {});

    size_t numberOfSegments() const { return titles_.size(); }
    void insertSegmentWithTitle(const std::string& title, size_t index);
    void removeSegmentAtIndex(size_t index);
    void removeAllSegments();
    std::string titleForSegmentAtIndex(size_t index) const;
    void setTitle(const std::string& title, size_t index);
    void setImage(std::shared_ptr<graphics::Image> image, size_t index);
    bool isEnabledForSegmentAtIndex(size_t index) const;
    // The whole control's switch stays reachable beside the per-segment one.
    using Control::setEnabled;
    void setEnabled(bool enabled, size_t index);
    int selectedSegmentIndex() const { return selected_; }
    // Set in code: no value-changed.
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    // Title look per state: Normal for every segment, Selected for the
    // selected one (over Normal's, attribute by attribute).
    void setTitleTextAttributes(SegmentTitleAttributes attributes, ControlState state);
    SegmentTitleAttributes titleTextAttributesForState(ControlState state) const;
    // The segment under a point in the control's bounds, or kNoSegment.
    int segmentAtPoint(Point p) const;

    void draw(graphics::Context& context, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event& event) override;

private:
    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<graphics::Image>> images_;
    std::vector<bool> enabled_;
    SegmentTitleAttributes normalTitle_, selectedTitle_;
    int selected_ = kNoSegment;
    bool momentary_ = false;
};

}  // namespace platform::uikit
