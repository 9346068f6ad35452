/*
 * Compares the current Wi-Fi name with the preferred one and slides a full-window banner in or out
 * to match. A check comes from the timer, a direct call or the banner's retry button; it reads the
 * name on the calling thread and finishes on the main queue, where one banner shared by all
 * checkers is placed and shown or hidden. The banner's hidden flag is the state that decides
 * whether a slide is needed. Apart from this, a static probe fetches the help page and posts a
 * notice when that fails.
 */
#include "ui/shell/CVXCheckNetwork.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/CorvexManager.h"
#include "modules/cruise/CVXWebLinkManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetworkInfo.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "ui/shell/CVXAppRoot.h"
#include "ui/widgets/CVXViewExtensions.h"

using namespace platform::uikit;
using platform::graphics::Font;

namespace {

// Returns the pointer by reference, so callers can fill or clear the one shared slot.
std::shared_ptr<CVXNoWifiView>& sharedBanner() {
    static std::shared_ptr<CVXNoWifiView> banner;
    return banner;
}

std::string lower(std::string s) {
    // The characters go through unsigned char because tolower is undefined for negative values,
    // which the bytes of a non-ASCII network name can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::shared_ptr<Label> bannerLabel(const Rect& frame, const std::string& text, double size,
                                   Color colour) {
    auto label = Label::create(frame);
    label->setText(text);
    label->setFont(Font::systemFontOfSize(size));
    label->setTextColor(colour);
    label->setTextAlignment(platform::graphics::TextAlignment::Center);
    label->setNumberOfLines(0);
    return label;
}

}  // namespace

// ---- The banner ----

std::shared_ptr<CVXNoWifiView> CVXNoWifiView::loadFromNib() {
    Rect area = Window::keyWindow() ? Window::keyWindow()->bounds() : Rect{0, 0, 320, 568};
    auto banner = std::make_shared<CVXNoWifiView>(area);
    banner->setBackgroundColor(Color::rgba(0.96, 0.97, 0.98, 1));
    banner->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Everything is placed around the middle line. With the 568-point fallback height the middle
    // is 284, so the picture starts at 114 and the buttons at 294 and 346.
    double w = area.size.width, mid = area.size.height / 2;
    auto picture = ImageView::create({(w - 50) / 2, mid - 170, 50, 45});
    picture->setImage(platform::graphics::Image::named("no_wifi"));
    banner->addSubview(picture);
    banner->addSubview(
        bannerLabel({20, mid - 110, w - 40, 30}, "未连接到邮轮无线网络", 18, Color::hex(0x0F2E4C)));
    banner->addSubview(bannerLabel({30, mid - 75, w - 60, 60},
                                   "请在系统设置中连接邮轮的 Wi-Fi，然后点“重新检测”。", 14,
                                   Color::hex(0x5C6B7A)));
    auto button = [&](const std::string& title, double y, Color background) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame({40, y, w - 80, 40});
        b->setTitle(title, ControlStateNormal);
        b->setTitleColor(Color::whiteColor(), ControlStateNormal);
        b->setBackgroundColor(background);
        banner->addSubview(b);
        return b;
    };
    banner->again_ = button("重新检测", mid + 10, Color::hex(0x16B0FF));
    banner->cancel_ = button("取消", mid + 62, Color::hex(0x9AA5B1));
    // The banner owns its buttons, so a strong reference in their handlers would keep it alive for
    // good.
    std::weak_ptr<CVXNoWifiView> weak = banner;
    banner->again_->addHandler(
        [weak](Control& sender, uint32_t) {
            if (auto self = weak.lock()) {
                self->againButtonAction(static_cast<Button&>(sender));
            }
        },
        ControlEventTouchUpInside);
    banner->cancel_->addHandler(
        [weak](Control& sender, uint32_t) {
            if (auto self = weak.lock()) {
                self->cancelButtonAction(static_cast<Button&>(sender));
            }
        },
        ControlEventTouchUpInside);
    // Called by hand because the views are built in code; it must follow the creation of both
    // buttons, or their corners stay square.
    banner->awakeFromNib();
    return banner;
}

void CVXNoWifiView::awakeFromNib() {
    if (again_) {
        c_setCornerRadiusForHeight(*again_);
    }
    if (cancel_) {
        c_setCornerRadiusForHeight(*cancel_);
    }
}

// Moves the banner between y = 0 and y = its own height, just below the visible area when it fills
// the window.
void CVXNoWifiView::isShow(bool show) {
    double h = c_height(*this);
    std::weak_ptr<CVXNoWifiView> weak = std::static_pointer_cast<CVXNoWifiView>(ptr());
    View::beginAnimations(std::to_string(int(show)));
    View::setAnimationDuration(0.3);
    View::setAnimationCurve(AnimationCurve::EaseOut);
    if (show) {
        UIViewExtension::setY(*this, h);
        setHidden(false);
        UIViewExtension::setY(*this, 0);
    } else {
        UIViewExtension::setY(*this, 0);
        UIViewExtension::setY(*this, h);
        // The banner is hidden when the slide ends, since hiding it at once would cut the slide
        // short. Until then isHidden() still reports false.
        View::setAnimationDidStop([weak](bool) {
            if (auto self = weak.lock()) {
                self->setHidden(true);
            }
        });
    }
    View::commitAnimations();
}

void CVXNoWifiView::againButtonAction(Button& button) {
    if (auto d = delegate_.lock()) {
        d->noWifiView(*this, button);
    }
}

void CVXNoWifiView::cancelButtonAction(Button&) {
    // Hides the banner without stopping the timer, so the next check that finds another network
    // brings it back.
    isShow(false);
}

std::optional<std::string> CVXNoWifiView::checkNetShow(int mode) {
    std::string address;
    // Without a link manager the address stays empty, which the overload below treats as a failed
    // probe without sending a request.
    if (auto links = CorvexManager::sharedInstance()->webLinkManager()) {
        address = links->appHelpLink();
    }
    return checkNetShow(mode, address);
}

std::optional<std::string> CVXNoWifiView::checkNetShow(int mode, const std::string& helpAddress) {
    if (!helpAddress.empty()) {
        platform::net::HttpRequest request;
        request.url = helpAddress;
        // Blocks the calling thread until the request is over. A successful answer with an empty
        // body counts as a failure too.
        auto result = platform::net::HttpClient::perform(request);
        if (result.ok && !result.body.empty()) {
            return std::string("wifi");
        }
    }
    platform::foundation::NotificationCenter::defaultCenter().post(
        kCVXCheckNetworkResultNotification, CVXValue(int64_t(mode)));
    return std::nullopt;
}

// ---- The checker ----

std::shared_ptr<CVXCheckNetwork> CVXCheckNetwork::create() {
    auto app = CVXAppRoot::shared();
    // Without an application delegate the name is empty, and such a checker does not start
    // detecting.
    return create(app ? app->preferredSSID() : std::string());
}

std::shared_ptr<CVXCheckNetwork> CVXCheckNetwork::create(std::string preferredSSID) {
    return std::shared_ptr<CVXCheckNetwork>(new CVXCheckNetwork(std::move(preferredSSID)));
}

CVXCheckNetwork::~CVXCheckNetwork() {
    stopDetect();
}

std::optional<std::string> CVXCheckNetwork::fetchSSIDInfo() {
    auto name = platform::net::NetworkInfo::current()->currentWifiName();
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

bool CVXCheckNetwork::isWifiConnected() {
    auto ssid = fetchSSIDInfo();
    return ssid && !ssid->empty();
}

std::shared_ptr<CVXNoWifiView> CVXCheckNetwork::sharedNoWifiView() {
    return sharedBanner();
}

void CVXCheckNetwork::resetSharedNoWifiView() {
    if (auto& banner = sharedBanner()) {
        banner->removeFromSuperview();
        banner = nullptr;
    }
}

void CVXCheckNetwork::detectWifiOnce() {
    // No network name equals an empty one, so checking without a preferred name would bring up the
    // banner on any network.
    if (!preferredSSID_.empty()) {
        p_isCorvexWifi();
    }
}

bool CVXCheckNetwork::detectWifi() {
    if (preferredSSID_.empty()) {
        return false;
    }
    // Cancels an earlier timer first, so repeated calls leave one running.
    stopDetect();
    // The checker owns the timer; a strong reference in its block would form a cycle and the
    // destructor would not run to cancel it.
    std::weak_ptr<CVXCheckNetwork> weak = weak_from_this();
    wifiTimer_ = platform::dispatch::Timer::create(platform::dispatch::mainQueue(),
                                                   std::chrono::seconds(30), [weak] {
                                                       if (auto self = weak.lock()) {
                                                           self->p_isCorvexWifi();
                                                       }
                                                   });
    wifiTimer_->start();
    // Checks now instead of leaving the first result to the timer.
    p_isCorvexWifi();
    return true;
}

void CVXCheckNetwork::stopDetect() {
    if (wifiTimer_) {
        wifiTimer_->cancel();
        wifiTimer_ = nullptr;
    }
}

bool CVXCheckNetwork::isNoWifiViewHidden() const {
    auto& banner = sharedBanner();
    return !banner || banner->isHidden();
}

// Puts the shared banner in front and makes this checker its delegate. The last checker to place
// it therefore receives the retry taps.
void CVXCheckNetwork::p_placeBanner() {
    auto& banner = sharedBanner();
    if (!banner) {
        banner = CVXNoWifiView::loadFromNib();
        if (auto* key = Window::keyWindow()) {
            banner->setFrame(key->bounds());
        }
        // The banner is made visible; it is hidden here so that the callers' isHidden() test sees
        // it as not yet shown and slides it in.
        banner->setHidden(true);
    }
    banner->setDelegate(weak_from_this());
    // Removing and adding it again lifts it above views added since and moves it along when the
    // key window has changed.
    banner->removeFromSuperview();
    if (auto* key = Window::keyWindow()) {
        key->addSubview(banner);
    }
}

void CVXCheckNetwork::p_showBanner(CVXNoWifiView& banner) {
    if (auto* key = Window::keyWindow()) {
        // Closes the keyboard, which would otherwise stay up while the banner covers the field
        // being edited.
        key->endEditing(true);
    }
    banner.isShow(true);
}

// Safe to call off the main queue as far as the views go, because they are touched in the queued
// block. A block that outlives its checker does nothing.
void CVXCheckNetwork::p_isCorvexWifi() {
    auto ssid = fetchSSIDInfo();
    std::weak_ptr<CVXCheckNetwork> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, ssid] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->p_placeBanner();
        auto& banner = *sharedBanner();
        // Letter case is ignored: "SHIP-Net" matches "ship-net". Having no Wi-Fi name counts as
        // not being on the ship's network.
        bool onShip = ssid && lower(*ssid) == lower(self->preferredSSID_);
        if (onShip) {
            // Both branches act on a change alone, so a timer tick with an unchanged result does
            // not replay the slide.
            if (!banner.isHidden()) {
                banner.isShow(false);
            }
        } else if (banner.isHidden()) {
            p_showBanner(banner);
        }
    });
}

void CVXCheckNetwork::showNoWifiView() {
    // Shows the banner whatever the current network is; a later check that finds the right one
    // slides it out again.
    p_placeBanner();
    if (auto& banner = sharedBanner(); banner->isHidden()) {
        p_showBanner(*banner);
    }
}

void CVXCheckNetwork::reAddNoWifiView() {
    auto& banner = sharedBanner();
    if (!banner) {
        return;
    }
    // Keeps the hidden state over the move to the current key window. Unlike placing, this makes
    // no banner and leaves the delegate as it is.
    bool hidden = banner->isHidden();
    banner->removeFromSuperview();
    if (auto* key = Window::keyWindow()) {
        key->addSubview(banner);
    }
    banner->setHidden(hidden);
}

void CVXCheckNetwork::noWifiView(CVXNoWifiView&, Button&) {
    // The application's current checker answers, also after this one was replaced.
    auto app = CVXAppRoot::shared();
    if (auto current = app ? app->checkNetWorkObj() : nullptr) {
        current->p_isCorvexWifi();
    } else {
        p_isCorvexWifi();
    }
}
