// An item of a navigation bar or toolbar: a title, an image, a system item or
// a custom view, with a target and action sent when pressed. Main queue only;
// the target is held weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

enum class BarButtonItemStyle { Plain, Bordered, Done };
enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash
};

class BarButtonItem : public Responder {
public:
    using Handler = std::function<void(BarButtonItem&)>;
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style,
                                                    std::weak_ptr<Responder> target,
                                                    std::string action);
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<graphics::Image> image,
                                                    BarButtonItemStyle style,
                                                    std::weak_ptr<Responder> target,
                                                    std::string action);
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item,
                                                         std::weak_ptr<Responder> target,
                                                         std::string action);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    const std::string& title() const { return title_; }
    void setTitle(std::string t) {
        title_ = std::move(t);
        p_changed();
    }
    const std::shared_ptr<graphics::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<graphics::Image> i) {
        image_ = std::move(i);
        p_changed();
    }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s) { style_ = s; }
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v) {
        customView_ = std::move(v);
        p_changed();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) {
        enabled_ = e;
        p_changed();
    }
    int64_t tag() const { return tag_; }
    void setTag(int64_t t) { tag_ = t; }
    double width() const { return width_; }
    void setWidth(double w) {
        width_ = w;
        p_changed();
    }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) {
        tint_ = c;
        p_changed();
    }
    void setTarget(std::weak_ptr<Responder> target) { target_ = std::move(target); }
    const std::string& action() const { return action_; }
    void setAction(std::string a) { action_ = std::move(a); }
    void setHandler(Handler h) { handler_ = std::move(h); }

    // Told after every change a bar shows (title, image, enabled, tint,
    // width, custom view): the bar that shows the item sets it, so that what
    // shows follows the item. One at a time; the last bar to show it wins.
    void setChangeObserver(std::function<void(BarButtonItem&)> observer) {
        observer_ = std::move(observer);
    }

    // A press: the handler, then the action to the target (or up the chain
    // from the first responder when there is none); nothing when disabled.
    void press();

private:
    void p_changed() {
        if (observer_) {
            auto observer = observer_;
            observer(*this);
        }
    }

    std::string title_;
    std::shared_ptr<graphics::Image> image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem_;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    int64_t tag_ = 0;
    double width_ = 0;
    std::optional<Color> tint_;
    std::weak_ptr<Responder> target_;
    std::string action_;
    Handler handler_;
    std::function<void(BarButtonItem&)> observer_;
};

}  // namespace platform::uikit
