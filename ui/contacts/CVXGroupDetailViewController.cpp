/*
 * Shows a group's details with a button that asks to join. Loading subscribes to descriptor
 * updates, prepares the views, fills them from the stored record and then asks the record to
 * synchronize; later updates run the same fill again. Until a record exists, a waiting overlay
 * takes the place of the first fill. p_initView must run before p_initViewData, because it saves
 * the scene's frames that each fill computes its layout from.
 */
#include "ui/contacts/CVXGroupDetailViewController.h"

#include "core/CVXEvents.h"
#include "core/CVXGroupInfo.h"
#include "modules/groups/CVXGroup.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/TextMeasure.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/contacts/CVXGroupPages.h"
#include "ui/contacts/widgets/CVXGroupDescriptView.h"
#include "ui/shell/CVXScreenHelpers.h"

CVXGroupDetailViewController::~CVXGroupDetailViewController() {
    // The token is absent if the page never loaded or the bus gave no setter; then there is
    // nothing to unsubscribe.
    if (eventToken1_) {
        CVXEventBus::sharedInstance()->unsubscribeForToken(*eventToken1_);
    }
}

void CVXGroupDetailViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    CVXSetCustomBackButton();
    view()->setBackgroundColor(UIColor::clearColor());
    p_subscribleEvents();
    p_initView();
    p_initViewData();
    // Synchronizing comes last, when the subscription is in place, so an update it brings about is
    // not missed.
    if (auto info = group_ ? group_->info() : nullptr) {
        info->synchronize();
    }
}

void CVXGroupDetailViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

void CVXGroupDetailViewController::p_subscribleEvents() {
    std::weak_ptr<CVXGroupDetailViewController> weak =
        std::static_pointer_cast<CVXGroupDetailViewController>(shared_from_this());
    // The event's arguments are ignored, so an update of any descriptor refills the page. The
    // refill touches views and is therefore queued on the main queue, with the page held weakly
    // throughout.
    auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
        CVXEvent::DescriptorUpdated, [weak](const std::string&, const CVXValue&) {
            platform::dispatch::mainQueue()->async([weak] {
                if (auto self = weak.lock()) {
                    self->p_initViewData();
                }
            });
        });
    if (setter) {
        CVXEventToken token = 0;
        // setToken() returns a function that writes the token through the pointer, so the value is
        // stored only after that call.
        setter->setToken()(&token);
        eventToken1_ = token;
    }
}

void CVXGroupDetailViewController::p_initView() {
    if (!headImageView || !flagLabel || !applyButton || !contentView || !contentLabel) {
        return;
    }
    headImageView->layer().setCornerRadius(headImageView->frame().size.height / 2);
    headImageView->layer().setMasksToBounds(true);
    flagLabel->layer().setCornerRadius(flagLabel->frame().size.height / 2);
    flagLabel->layer().setMasksToBounds(true);
    applyButton->layer().setCornerRadius(applyButton->frame().size.height / 2);
    applyButton->layer().setMasksToBounds(true);
    if (auto image = UIImage::named("frienddetail_button1")) {
        applyButton->setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                        platform::uikit::ControlStateNormal);
    }
    // Taken once, before the first fill changes the frames. Reading them again later would add the
    // text height on top of an earlier fill's.
    contentFrame_ = contentView->frame();
    contentLabelFrame_ = contentLabel->frame();
    applyFrame_ = applyButton->frame();
}

void CVXGroupDetailViewController::p_initViewData() {
    auto record = CVXGroupRecord(group_);
    // Only the first fill without a record waits. hud_ stays set after the overlay is removed, so
    // later fills go on even with no record, showing 0 members and an empty description, and do
    // not bring the overlay back.
    if (!record && !hud_) {
        hud_ = c_progressShowView(*view(),
                                  platform::foundation::localizedString("STR_OPERATE_WAITING"));
        return;
    }
    if (hud_) {
        hud_->removeFromSuperview();
    }
    CVXGroupInfo info(record);
    const int64_t count = info.memberCount().value_or(0);
    // The title is set before the outlets are checked, so it appears even if the scene lacks one
    // of them.
    CVXShowGroupTitle(*this, group_, count);
    auto descriptor = group_ ? group_->target().descriptor() : nullptr;
    if (!headImageView || !numberLabel || !flagLabel || !contentLabel || !contentView ||
        !applyButton) {
        return;
    }
    headImageView->setImage(descriptor && descriptor->avatar()
                                ? UIImage::withBitmap(descriptor->avatar(), 2)
                                : nullptr);
    numberLabel->setText("群成员人数：" + std::to_string(count) + "人");
    flagLabel->setText(CVXGroupDescriptView::p_openness(uint64_t(info.openness().value_or(0))));
    contentLabel->setText(info.summary().value_or(""));

    auto flag = flagLabel->frame();
    // Measures the flag in a box so wide that the text stays on one line, then adds 10 for
    // padding: a text 40 wide gives a label of 50.
    flag.size.width = platform::graphics::measureText(flagLabel->text(), flagLabel->font(),
                                                      {1e6, flag.size.height})
                          .width +
                      10;
    flagLabel->setFrame(flag);
    // Here the width is fixed to the scene's and the height is left open, so h is the height of
    // the wrapped description.
    const double h = platform::graphics::measureText(contentLabel->text(), contentLabel->font(),
                                                     {contentLabelFrame_.size.width, 1e6})
                         .height;
    auto label = contentLabelFrame_;
    label.size.height = h + 10;
    contentLabel->setFrame(label);
    auto card = contentFrame_;
    // The card grows and the button moves down by the same h, which keeps the space between them.
    // With h at 36, a card 100 high becomes 136 and a button at y 300 goes to 336. A later fill
    // with h at 18 gives 118 and 318, since both start from the saved frames.
    card.size.height += h;
    contentView->setFrame(card);
    auto button = applyFrame_;
    button.origin.y += h;
    applyButton->setFrame(button);
}

void CVXGroupDetailViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXGroupDetailViewController::applyButtonAction() {
    // A second tap while the request runs would ask twice.
    if (!group_ || applying_) {
        return;
    }
    applying_ = true;
    std::weak_ptr<CVXGroupDetailViewController> weak =
        std::static_pointer_cast<CVXGroupDetailViewController>(shared_from_this());
    group_->applyJoinWithReason("", [weak](const CVXStatusInfo& status) {
        platform::dispatch::mainQueue()->async([weak, status] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Cleared on the main queue for success and failure alike, so a refused request can be
            // sent again.
            self->applying_ = false;
            if (status.isError()) {
                c_showAlertWithMessage(*self, status.errorInfo());
            } else if (auto* nav = self->navigationController()) {
                nav->popToRootViewControllerAnimated(true);
            }
        });
    });
}
