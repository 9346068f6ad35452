/*
 * Lays out one row of the conversation list and fills it from a conversation record. The
 * constructor builds the labels and images once with starting frames; later layout passes fit the
 * text columns and the separator to the row's actual width. Configuring writes the record's values
 * into those same views, so a reused row is overwritten and not rebuilt. A draft takes the place
 * of the last message.
 */
#include "ui/chat/CVXConversationCell.h"

#include "platform/graphics/DisplayText.h"

#include <algorithm>

#include "core/CVXFoundationEX.h"
#include "core/CVXInteractionTarget.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Utf16.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::graphics::AttributedString;
using platform::graphics::LineBreakMode;
using platform::graphics::TextAlignment;

namespace {
constexpr const char* kDraftMark = "[草稿]";
const UIColor kText = UIColor::whiteColor();
const UIColor kDetail = UIColor::rgba(1, 1, 1, 0.6);
}  // namespace

CVXConversationCell::CVXConversationCell(platform::uikit::TableViewCellStyle style,
                                         std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::clearColor());
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    auto& content = contentView();
    content.setBackgroundColor(UIColor::clearColor());
    headImageView_ = UIImageView::create({10, 10, 50, 50});
    usernameLabel_ = UILabel::create({70, 12, 160, 22});
    usernameLabel_->setFont(UIFont::systemFontOfSize(16));
    recentTimeLabel_ = UILabel::create({230, 12, 80, 18});
    recentTimeLabel_->setFont(UIFont::systemFontOfSize(12));
    recentTimeLabel_->setTextAlignment(TextAlignment::Right);
    recentMessageLabel_ = UILabel::create({70, 40, 200, 18});
    recentMessageLabel_->setFont(UIFont::systemFontOfSize(13));
    badgeLabel_ = CVXBadgeLabel::create({46, 6, 18, 18});
    badgeLabel_->setFont(UIFont::systemFontOfSize(12));
    badgeLabel_->setTextAlignment(TextAlignment::Center);
    badgeLabel_->setTextColor(UIColor::whiteColor());
    badgeLabel_->setBackgroundColor(UIColor::rgba(1, 80 / 255.0, 80 / 255.0));
    typeLabel_ = UILabel::create({44, 44, 18, 16});
    typeLabel_->setFont(UIFont::systemFontOfSize(11));
    typeLabel_->setTextAlignment(TextAlignment::Center);
    typeLabel_->setTextColor(UIColor::whiteColor());
    // The tag starts out invisible and appears only once a group or public account is configured.
    typeLabel_->setAlpha(0);
    lineView_ = UIView::create({70, kRowHeight - 1, 250, 1});
    lineView_->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.15));
    for (auto* label : {usernameLabel_.get(), recentTimeLabel_.get(), recentMessageLabel_.get()}) {
        // Peer texts of any length stay on their line, cut at its end.
        label->setNumberOfLines(1);
        label->setLineBreakMode(LineBreakMode::TruncateTail);
        label->setBackgroundColor(UIColor::clearColor());
    }
    usernameLabel_->setTextColor(kText);
    recentTimeLabel_->setTextColor(kDetail);
    recentMessageLabel_->setTextColor(kDetail);
    content.addSubview(headImageView_);
    content.addSubview(usernameLabel_);
    content.addSubview(recentTimeLabel_);
    content.addSubview(recentMessageLabel_);
    content.addSubview(badgeLabel_);
    content.addSubview(typeLabel_);
    content.addSubview(lineView_);
    // As loaded from the scene: a rounded tag, a round badge and avatar, a
    // hairline separator.
    c_setCornerRadius(*typeLabel_, 4);
    // The radius follows from the height, so the frames must be set before these calls.
    c_setCornerRadiusForHeight(*badgeLabel_);
    c_setCornerRadiusForHeight(*headImageView_);
    CGRect line = lineView_->frame();
    // Half a point replaces the height of 1 given at creation. layoutSubviews changes only the
    // width of this frame, so the thin line survives each layout.
    line.size.height = 0.5;
    lineView_->setFrame(line);
}

void CVXConversationCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // The time keeps to the right edge and the name ends 5 points before it: in a row 320 wide the
    // time covers 230 to 310 and the name 70 to 225. The lower bound of zero prevents negative
    // widths while a row is still very narrow.
    double w = contentView().bounds().size.width;
    recentTimeLabel_->setFrame({w - 90, 12, 80, 18});
    usernameLabel_->setFrame({70, 12, std::max(0.0, w - 70 - 95), 22});
    recentMessageLabel_->setFrame({70, 40, std::max(0.0, w - 70 - 15), 18});
    CGRect line = lineView_->frame();
    line.size.width = std::max(0.0, w - line.origin.x);
    lineView_->setFrame(line);
}

AttributedString CVXConversationCell::p_lastMessage(const std::string& lastMessage,
                                                    const std::string& draft) {
    if (c_isNilOrEmpty(draft)) {
        return AttributedString(lastMessage);
    }
    AttributedString line(std::string(kDraftMark) + draft);
    // The range counts UTF-16 units, not bytes: the mark is 4 units long but takes 8 bytes in
    // UTF-8, so its byte length would colour the start of the draft red as well.
    line.addColor(UIColor::redColor(), {0, platform::graphics::utf16Length(kDraftMark)});
    return line;
}

void CVXConversationCell::configureForConversationInfo(
    const std::shared_ptr<CVXConversationInfo>& info, bool isLast) {
    if (!info) {
        return;
    }
    // The separator is left out below the last row; it is set on each call because a reused row
    // may have had another position.
    lineView_->setHidden(isLast);
    usernameLabel_->setText(platform::graphics::displayName(info->displayTitle().value_or("")));
    auto avatar = info->displayImage();
    // A record without a picture clears the view, so the avatar of the row's former conversation
    // does not remain. The time below is emptied for the same reason.
    headImageView_->setImage(avatar ? platform::graphics::Image::withBitmap(avatar) : nullptr);
    auto time = info->lastMessageTime();
    recentTimeLabel_->setText(time ? c_description(*time) : std::string());
    recentMessageLabel_->setAttributedText(
        p_lastMessage(info->lastMessage(), info->draftMessage()));
    badgeLabel_->setText(std::to_string(info->unreadCount()));
    const auto& target = info->target();
    // The four-character type of the target picks the tag: group and public account each have
    // their own text and colour, a user has none.
    CVXFourCC kind = target ? target->type() : 0;
    if (kind == CVXMakeFourCC("grop")) {
        typeLabel_->setAlpha(1);
        typeLabel_->setText(platform::foundation::localizedString("群"));
        typeLabel_->setBackgroundColor(UIColor::rgba(1.0, 159 / 255.0, 70 / 255.0));
    } else if (kind == CVXMakeFourCC("pubc")) {
        typeLabel_->setAlpha(1);
        typeLabel_->setText(platform::foundation::localizedString("官"));
        typeLabel_->setBackgroundColor(UIColor::rgba(36 / 255.0, 213 / 255.0, 192 / 255.0));
    } else if (kind == CVXMakeFourCC("user")) {
        typeLabel_->setAlpha(0);
    }
}
