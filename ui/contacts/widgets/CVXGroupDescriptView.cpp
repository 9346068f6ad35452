/*
 * Builds a page header once with placeholder texts and fills it from a group or a public account.
 * initViewData takes name and avatar from the target's descriptor and the summary from the stored
 * info record, along the branch status_ selects, so the status has to be set first. The group
 * branch passes its texts to bindControlViewDataImage, which fits the flag and description to
 * them. heights() reads the description's frame, so it has to be asked after the filling.
 */
#include "ui/contacts/widgets/CVXGroupDescriptView.h"

#include "core/CVXDescriptor.h"
#include "modules/groups/CVXGroup.h"
#include "modules/publics/CVXPublic.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/DisplayText.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {
std::shared_ptr<UILabel> label(const CGRect& frame, const std::string& text, double size) {
    auto l = UILabel::create(frame);
    l->setText(text);
    l->setFont(UIFont::systemFontOfSize(size));
    l->setBackgroundColor(UIColor::clearColor());
    return l;
}

// A null record gives an empty text, so a target without stored info shows a blank description.
std::string recordText(const CVXSyncRecord& record, std::string_view key) {
    return record ? record->property(key).toString() : std::string();
}
}  // namespace

std::shared_ptr<CVXGroupDescriptView> CVXGroupDescriptView::create(const CGRect& frame) {
    return std::make_shared<CVXGroupDescriptView>(frame);
}

CVXGroupDescriptView::CVXGroupDescriptView(const CGRect& frame) : UIView(frame) {
    p_initView();
}

void CVXGroupDescriptView::p_initView() {
    viewBackground_ = UIView::create();
    viewBackground_->setBackgroundColor(UIColor::whiteColor());
    // Added first so that it lies beneath the later subviews; it has no size of its own until
    // heights() sets its frame.
    addSubview(viewBackground_);
    headImageView_ = UIImageView::create({15, 15, 56, 56});
    headImageView_->setBackgroundColor(UIColor::clearColor());
    // Half of the 56-point side, which makes the avatar a circle; masksToBounds clips the picture
    // to it.
    headImageView_->layer().setCornerRadius(28);
    headImageView_->layer().setMasksToBounds(true);
    addSubview(headImageView_);
    titleLabel_ = label({90, 15, 205, 30}, "群名称", 15);
    titleLabel_->setTextColor(UIColor::rgba(51 / 255.0, 51 / 255.0, 51 / 255.0));
    addSubview(titleLabel_);
    flagLabel_ = label({90, 45, 54, 17}, "公开群", 12);
    flagLabel_->setTextAlignment(NSTextAlignment::Center);
    flagLabel_->setTextColor(UIColor::whiteColor());
    flagLabel_->setBackgroundColor(UIColor::rgba(254 / 255.0, 158 / 255.0, 69 / 255.0));
    flagLabel_->layer().setCornerRadius(17.0 / 2);
    flagLabel_->layer().setMasksToBounds(true);
    addSubview(flagLabel_);
    contentLabel_ = label({20, 70, 285, 20}, "描述", 12);
    // Zero means no line limit in UIKit, so a long description can wrap over as many lines as its
    // frame holds.
    contentLabel_->setNumberOfLines(0);
    contentLabel_->setTextColor(UIColor::rgba(102 / 255.0, 102 / 255.0, 102 / 255.0));
    addSubview(contentLabel_);
}

void CVXGroupDescriptView::p_initViewState() {
    flagLabel_->setBackgroundColor(status_ == kCVXDescriptStatusPublic
                                       ? UIColor::rgba(36 / 255.0, 213 / 255.0, 192 / 255.0)
                                       : UIColor::rgba(254 / 255.0, 158 / 255.0, 69 / 255.0));
}

std::string CVXGroupDescriptView::p_openness(uint64_t openness) {
    // An unknown level, such as 3, reads as an open group, just as 0 does.
    switch (openness) {
        case 2:
            return platform::foundation::localizedString("私有群");
        case 1:
            return platform::foundation::localizedString("需要审核");
        default:
            return platform::foundation::localizedString("公开群");
    }
}

void CVXGroupDescriptView::initViewData(const std::shared_ptr<CVXObject>& object) {
    p_initViewState();
    // A null object is allowed: the cast then gives null, and name and image stay empty. With a
    // null object or one of the wrong kind, the branches below return early and leave the earlier
    // texts in place.
    auto* owner = dynamic_cast<CVXTargetObject*>(object.get());
    auto descriptor = owner ? owner->target().descriptor() : nullptr;
    std::string name = descriptor && descriptor->name() ? *descriptor->name() : "";
    auto image =
        descriptor && descriptor->avatar() ? UIImage::withBitmap(descriptor->avatar(), 2) : nullptr;
    if (status_ == kCVXDescriptStatusGroup) {
        auto group = std::dynamic_pointer_cast<CVXGroup>(object);
        if (!group) {
            return;
        }
        auto info = group->info();
        CVXSyncRecord record = info ? info->storedObject() : nullptr;
        // The conditional yields a temporary, which this reference keeps alive to the end of the
        // block, so openness can still be read below.
        const CVXValue& openness = record ? record->property("openness") : CVXValue();
        // A missing or negative value is an open group.
        uint64_t level =
            openness.isNumber() && openness.toInt64() >= 0 ? uint64_t(openness.toInt64()) : 0;
        bindControlViewDataImage(image, name, p_openness(level), recordText(record, "summary"));
    } else if (status_ == kCVXDescriptStatusPublic) {
        auto account = std::dynamic_pointer_cast<CVXPublic>(object);
        if (!account) {
            return;
        }
        auto info = account->info();
        CVXSyncRecord record = info ? info->storedObject() : nullptr;
        flagLabel_->setText(platform::foundation::localizedString("官方号"));
        contentLabel_->setText(recordText(record, "summary"));
        titleLabel_->setText(platform::graphics::displayName(name));
        headImageView_->setImage(image);
    }
}

void CVXGroupDescriptView::bindControlViewDataImage(std::shared_ptr<UIImage> image,
                                                    const std::string& title,
                                                    const std::string& flag,
                                                    const std::string& content) {
    titleLabel_->setText(title);
    headImageView_->setImage(std::move(image));
    if (flagLabel_->text() != flag) {
        // The text has to be set before the width is measured. The 10 extra points pad the rounded
        // ends: a text 36 wide gives a flag 46 wide.
        flagLabel_->setText(flag);
        CGRect frame = flagLabel_->frame();
        frame.size.width = c_sizeOfConstrainedHeight(*flagLabel_).width + 10;
        flagLabel_->setFrame(frame);
    }
    if (contentLabel_->text() != content) {
        contentLabel_->setText(content);
        CGRect frame = contentLabel_->frame();
        // The label keeps its top and grows downwards. A text measured at 45 makes it 60 high, and
        // heights() then answers 70 + 60 = 130.
        frame.size.height = c_sizeOfConstrainedWidth(*contentLabel_).height + 15;
        contentLabel_->setFrame(frame);
    }
}

float CVXGroupDescriptView::heights() {
    CGRect frame = contentLabel_->frame();
    // The description reaches lowest, so its bottom is the height of the whole header: 70 + 20 =
    // 90 in a newly made view. The backing is stretched to the same line, so after the
    // description's frame changes it fits again only once this is called.
    double sum = frame.origin.y + frame.size.height;
    viewBackground_->setFrame({0, 0, UIScreen::mainScreen().bounds().size.width, sum});
    return float(sum);
}
