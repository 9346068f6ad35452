// One booked activity of the schedule list: start time and title with its
// inline marks, description, place, type icon, colour bar, and the booking
// and reminder buttons. Its look follows the entry's time state against the
// main queue's clock, computed afresh on every call. The class methods give
// a row's height without a cell (one shared measuring label). Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "modules/schedule/CVXScheduleItem.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/widgets/ZELEmotionLabel.h"

enum CVXScheduleTimeState : int {
    CVXScheduleTimeStateNotStarted = 0,
    CVXScheduleTimeStateRunning = 1,
    CVXScheduleTimeStateEnded = 2,
};

class CVXMyTripTableViewCellDelegate {
public:
    virtual ~CVXMyTripTableViewCellDelegate() = default;
    virtual void myTripCellItem(const std::shared_ptr<CVXScheduleItem>& item,
                                const NSIndexPath& indexPath, UIButton& button) = 0;
};

class CVXMyTripTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXMyTripTableViewCell";
    static constexpr int64_t kClockButtonTag = 555;
    static constexpr int64_t kOrderButtonTag = 556;

    explicit CVXMyTripTableViewCell(
        platform::uikit::TableViewCellStyle style = platform::uikit::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    void configureForObject(const std::shared_ptr<CVXScheduleItem>& item,
                            const NSIndexPath& indexPath);
    void setDelegate(std::weak_ptr<CVXMyTripTableViewCellDelegate> d) { delegate_ = std::move(d); }
    void clockButtonAction(UIButton& sender);
    void buttonAction(UIButton& sender);
    void layoutSubviews() override;

    const std::shared_ptr<CVXScheduleItem>& schedualItem() const { return schedualItem_; }
    const NSIndexPath& indexPath() const { return indexPath_; }
    ZELEmotionLabel& titleLabel() const { return *titleLabel_; }
    UIView& alphaView() const { return *alphaView_; }
    UIView& titleColorView() const { return *titleColorView_; }
    UIImageView& tripTypeImageView() const { return *tripTypeImageView_; }
    UIImageView& palceIconImageView() const { return *palceIconImageView_; }
    UILabel& placeLabel() const { return *placeLabel_; }
    UILabel& contentLabel() const { return *contentLabel_; }
    UIButton& orderButton() const { return *orderButton_; }
    UIButton& clockButton() const { return *clockButton_; }

    static UIFont textFont();
    static double heightForScheduleItem(const CVXScheduleItem& item);
    static double titleHeightForScheduleInfo(const CVXScheduleInfo& info);
    static double contentHeightForScheduleInfo(const CVXScheduleInfo& info);
    static std::string titleForScheduleInfo(const CVXScheduleInfo& info);
    // "HH:mm" of a start, and its day ("今天" or "MM月dd日"), as the device's
    // time zone reads them.
    static std::string startText(CVXScheduleDate start);
    static std::string dayText(CVXScheduleDate start);
    // The state of an entry with these times against now; a missing time
    // never makes it started or ended.
    static CVXScheduleTimeState checkDate(const std::optional<CVXScheduleDate>& start,
                                          const std::optional<CVXScheduleDate>& end,
                                          CVXScheduleDate now);
    static CVXScheduleTimeState stateOf(const CVXScheduleInfo& info);
    // "todaylist_<word><_gray when ended>".
    static std::string imageName(const std::string& word, CVXScheduleTimeState state);
    // The word of the type icon for the entry's `icon`.
    static std::string iconWord(const std::string& icon);
    static UIColor barColor(const std::string& color, CVXScheduleTimeState state);
    // Grey levels of the title and the content.
    static double titleGrey(CVXScheduleTimeState state);
    static double contentGrey(CVXScheduleTimeState state);

private:
    void p_wordHeightForScheduleInfo(const CVXScheduleInfo& info, CVXScheduleTimeState state);

    std::shared_ptr<CVXScheduleItem> schedualItem_;
    NSIndexPath indexPath_;
    std::weak_ptr<CVXMyTripTableViewCellDelegate> delegate_;
    std::shared_ptr<ZELEmotionLabel> titleLabel_;
    std::shared_ptr<UIView> alphaView_;
    std::shared_ptr<UIView> titleColorView_;
    std::shared_ptr<UIImageView> tripTypeImageView_;
    std::shared_ptr<UIImageView> palceIconImageView_;
    std::shared_ptr<UILabel> placeLabel_;
    std::shared_ptr<UILabel> contentLabel_;
    std::shared_ptr<UIButton> orderButton_;
    std::shared_ptr<UIButton> clockButton_;
};
