// A control: enabled, selected and highlighted states, touch tracking turned
// into control events, and target–action for each event (an action by name to
// a target held weakly, or up the responder chain when the target is null;
// or a handler). Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform::uikit {

enum ControlEvents : uint32_t {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x00000FFF,
    ControlEventAllEditingEvents = 0x000F0000,
    ControlEventAllEvents = 0xFFFFFFFF,
};

enum ControlState : uint32_t {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Handler = std::function<void(Control& sender, uint32_t event)>;
    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    uint32_t state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return inside_; }
    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) {
        hAlign_ = a;
        setNeedsLayout();
    }
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a) {
        vAlign_ = a;
        setNeedsLayout();
    }

    // `target` is held weakly; a null target sends up the responder chain.
    void addTarget(std::weak_ptr<Responder> target, const std::string& action, uint32_t events);
    void removeTarget(const Responder* target, const std::string& action, uint32_t events);
    // Handlers stay until removed by their token.
    uint64_t addHandler(Handler handler, uint32_t events);
    void removeHandler(uint64_t token);
    // The action names registered for a target and event.
    std::vector<std::string> actionsForTarget(const Responder* target, uint32_t event) const;
    uint32_t allControlEvents() const;

    void sendActionsForControlEvents(uint32_t events);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    bool isControl() const override { return true; }

    // How far outside its bounds a finger still counts as inside.
    static constexpr double kTouchSlop = 70;

protected:
    // Tracking hooks: return false to stop tracking.
    virtual bool beginTracking(const Touch& touch, const Event& event);
    virtual bool continueTracking(const Touch& touch, const Event& event);
    virtual void endTracking(const Touch* touch, const Event& event);
    virtual void cancelTracking(const Event& event);

private:
    struct Target {
        std::weak_ptr<Responder> target;
        bool chain = false;
        std::string action;
        Handler handler;
        uint64_t token = 0;
        uint32_t events = 0;
    };
    bool insideWithSlop(const Touch& touch) const;

    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool inside_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
    std::vector<Target> targets_;
    uint64_t nextToken_ = 1;
};

}  // namespace platform::uikit
