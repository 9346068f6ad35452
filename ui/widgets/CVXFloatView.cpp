/*
 * Builds the menu's views once, then shows or hides it by moving the layer that holds the four
 * items above or into the visible area. The close button, a stray touch, a hide notice and an item
 * press all end in the same hide movement. Notices are observed from a show until the next hide.
 * The delegate hears about the end of a movement from the animation's completion, and about a
 * choice from the button action.
 */
#include "ui/widgets/CVXFloatView.h"

#include "platform/dispatch/Queue.h"
#include "platform/graphics/Image.h"
#include "ui/widgets/CVXMaskNotices.h"

namespace {

constexpr const char* kHideAddFriend = "note.hide.maskview.addfriend";

struct Item {
    double x;  // on a 320-point-wide screen
    const char* image;
    const char* caption;
};
constexpr Item kItems[CVXFloatView::kItemCount] = {
    {198, "floating1", "拨打房间电话"},
    {145, "floating2", "发起群聊"},
    {149, "floating3", "添加朋友"},
    {211, "floating4", "扫一扫"},
};

}  // namespace

// Built in two steps because initView asks ptr() for a shared pointer to the view, and no shared
// owner exists until make_shared has returned.
std::shared_ptr<CVXFloatView> CVXFloatView::create(const CGRect& frame) {
    auto view = std::make_shared<CVXFloatView>(frame);
    view->initView();
    return view;
}

CVXFloatView::CVXFloatView(const CGRect& frame) : UIView(frame) {}

CVXFloatView::~CVXFloatView() = default;

CGPoint CVXFloatView::itemOrigin(size_t i, CGSize screen) {
    // Single precision, as the layout's figures are given.
    float sx = float(screen.width / 320.0), sy = float(screen.height / 568.0);
    // Rows start 80 points down and 120 apart on a 568-point-high screen, scaled with the height.
    // Item 2 sits at (149, 320) on a 320 by 568 screen and at (298, 640) on one twice that size.
    float y = 80.0f * sy + float(i) * (120.0f * sy);
    return {double(float(kItems[i].x) * sx), double(y)};
}

void CVXFloatView::initView() {
    CGRect b = bounds();
    backdrop_ = UIImageView::create(b);
    backdrop_->setBackgroundColor(UIColor::clearColor());
    addSubview(backdrop_);
    layerRootView_ = UIView::create(b);
    layerRootView_->setBackgroundColor(UIColor::clearColor());
    addSubview(layerRootView_);

    CGSize screen = UIScreen::mainScreen().bounds().size;
    // The view holds the buttons and they hold their handlers, so a strong pointer in a handler
    // would keep the view alive for good.
    std::weak_ptr<CVXFloatView> weak = std::static_pointer_cast<CVXFloatView>(ptr());
    closeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    closeButton_->setFrame({screen.width - 50, 18, 48, 48});
    closeButton_->setBackgroundColor(UIColor::clearColor());
    closeButton_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->closeButtonFloatLayerAction();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    addSubview(closeButton_);

    for (size_t i = 0; i < kItemCount; ++i) {
        CGPoint at = itemOrigin(i, screen);
        auto container = UIView::create({at.x, at.y, kItemWidth, kItemHeight});
        container->setBackgroundColor(UIColor::clearColor());
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame({0, 0, kItemWidth, kItemWidth});
        // floatLayerButtonAction reads this tag back as the index it reports.
        button->setTag(int64_t(i));
        button->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->floatLayerButtonAction(static_cast<UIButton&>(sender));
                }
            },
            platform::uikit::ControlEventTouchUpInside);
        container->addSubview(button);
        // Wider than its 56-point container on purpose: from -22 to 78 its centre is 28, the
        // middle of the button above it.
        auto caption = UILabel::create({-22, 62, 100, 20});
        caption->setBackgroundColor(UIColor::clearColor());
        caption->setText(kItems[i].caption);
        caption->setTextColor(UIColor::whiteColor());
        caption->setFont(UIFont::systemFontOfSize(14));
        caption->setTextAlignment(platform::graphics::TextAlignment::Center);
        container->addSubview(caption);
        // Items go into the root layer, which is what the show and hide movements shift; the
        // backdrop and the close button are its siblings and stay in place.
        layerRootView_->addSubview(container);
        items_[i] = container;
        buttons_[i] = button;
    }
}

// The menu's pictures are read when it first opens: a passenger who never
// opens it does not keep a screen-sized backdrop decoded.
void CVXFloatView::p_loadPictures() {
    if (picturesLoaded_) {
        return;
    }
    picturesLoaded_ = true;
    backdrop_->setImage(platform::graphics::Image::named("floatingbg.png"));
    closeButton_->setImage(platform::graphics::Image::named("floatingmore2"),
                           platform::uikit::ControlStateNormal);
    for (size_t i = 0; i < kItemCount; ++i) {
        buttons_[i]->setImage(platform::graphics::Image::named(kItems[i].image),
                              platform::uikit::ControlStateNormal);
    }
}

void CVXFloatView::showFloatView() {
    p_loadPictures();
    p_floatLayerMove(true);
    // Showing again while shown keeps one observation of each notice.
    observers_.removeAll();
    std::weak_ptr<CVXFloatView> weak = std::static_pointer_cast<CVXFloatView>(ptr());
    for (const char* name : {kCVXHideAllMaskViews, kHideAddFriend}) {
        observers_.observe(name, [weak](const auto&) {
            // Posted from any thread; the menu is touched on the main queue only.
            platform::dispatch::mainQueue()->async([weak] {
                if (auto self = weak.lock()) {
                    self->closeButtonFloatLayerAction();
                }
            });
        });
    }
}

void CVXFloatView::closeButtonFloatLayerAction() {
    p_floatLayerMove(false);
}

void CVXFloatView::p_floatLayerMove(bool show) {
    double h = bounds().size.height, w = bounds().size.width;
    // The start position is set outright, so a movement does not depend on where the last one
    // ended. On a 568-point-high view a show runs from -568 to 0 and a hide from 0 to -568.
    layerRootView_->setFrame({0, show ? -h : 0, w, h});
    auto root = layerRootView_;
    std::weak_ptr<CVXFloatView> weak = std::static_pointer_cast<CVXFloatView>(ptr());
    UIView::animateWithDuration(
        0,
        [root, show, h, w] {
            // The root layer is captured by itself, so this step needs no live menu; the
            // completion does, and gives up when the menu is gone.
            root->setFrame({0, show ? 0 : -h, w, h});
        },
        [weak, show](bool) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (auto delegate = self->delegate_.lock()) {
                delegate->anmationCompletion(show);
            }
        });
    if (!show) {
        // A hidden menu no longer listens for notices; showFloatView observes them again. The
        // notice handlers get here through the main queue, not from inside the notice's own
        // delivery.
        observers_.removeAll();
    }
}

void CVXFloatView::touchesBegan(const platform::uikit::TouchSet&, const platform::uikit::Event&) {
    // Only touches no button took reach the menu itself.
    closeButtonFloatLayerAction();
}

void CVXFloatView::floatLayerButtonAction(UIButton& button) {
    auto index = size_t(button.tag());
    p_floatLayerMove(false);
    if (auto delegate = delegate_.lock()) {
        delegate->floatView(*this, index);
    }
}
