/*
 * Draws one row of the passenger's schedule and works out its height before the row exists. The
 * static helpers turn an entry into texts, picture names, colours and a time state (not started,
 * running, ended); configureForObject applies them and sizes the labels, and layoutSubviews then
 * places the bottom line from those sizes. heightForScheduleItem repeats the same measuring with a
 * shared label, so fonts, widths and gaps must agree in both places. Pictures, texts and heights
 * are kept in static maps without a lock, so all calls belong on one thread.
 */
#include "ui/personal/CVXMyTripTableViewCell.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "core/CVXFoundationEX.h"
#include "platform/foundation/Calendar.h"
#include "platform/graphics/TextMeasure.h"
#include "ui/personal/CVXPersonalLayout.h"
#include "ui/widgets/CVXGraphicProvider.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::graphics::LineBreakMode;

namespace {

// Leaves room for the type picture, which spans 8 to 32.
constexpr double kPanelX = 40;
constexpr double kTitleX = 10;
constexpr double kTitleY = 10;
constexpr double kButtonSize = 30;

// The panel is 50 narrower than the screen and has a margin of 10 on both sides of the text: on a
// 320 screen the panel is 270 wide and the text 250.
double textWidth() {
    return c_screenWidth() - 70;
}

// One label shared by all measuring, so each user must set its text first. Its font, wrapping and
// provider repeat those of titleLabel_; if they differed, titles would be cut off or leave a gap.
ZELEmotionLabel& calcSizeLabel() {
    static const std::shared_ptr<ZELEmotionLabel> label = [] {
        auto l = ZELEmotionLabel::initWithProvider(CVXGraphicProvider::sharedProvider());
        l->setLineBreakMode(LineBreakMode::WordWrap);
        l->setNumberOfLines(0);
        l->setFont(CVXMyTripTableViewCell::textFont());
        return l;
    }();
    return *label;
}

// The cell's pictures are a few names used by every row: decoded once.
std::shared_ptr<UIImage> image(const std::string& word, CVXScheduleTimeState state) {
    static std::unordered_map<std::string, std::shared_ptr<UIImage>> images;
    const std::string name = CVXMyTripTableViewCell::imageName(word, state);
    auto it = images.find(name);
    // A name whose picture is not found is kept as well, as a null, and is not looked up again.
    if (it == images.end()) {
        it = images.emplace(name, UIImage::named(name)).first;
    }
    return it->second;
}

// Formatting a date builds a formatter each time: a list of thousands asks
// for the same few minutes again on every reload, so each text is kept by
// its minute, the time zone and (for day texts) the current minute.
std::string memoized(const char* kind, CVXScheduleDate date, bool nowMatters,
                     const std::function<std::string()>& make) {
    static std::unordered_map<std::string, std::string> texts;
    using std::chrono::duration_cast;
    using std::chrono::minutes;
    // The time zone is part of the key because the same instant reads differently after a zone
    // change. The separator keeps neighbouring parts from running together into another entry's
    // key.
    std::string key = std::string(kind) + '\x1f' + platform::foundation::timeZone() + '\x1f' +
                      std::to_string(duration_cast<minutes>(date.time_since_epoch()).count());
    if (nowMatters) {
        key += '\x1f' +
               std::to_string(
                   duration_cast<minutes>(platform::foundation::now().time_since_epoch()).count());
    }
    if (auto it = texts.find(key); it != texts.end()) {
        return it->second;
    }
    // Keys holding the current minute are never hit again once it has passed, so the map is
    // emptied at a limit instead of growing for as long as the app runs.
    if (texts.size() >= 16384) {
        texts.clear();
    }
    return texts.emplace(std::move(key), make()).first->second;
}

// Heights by the texts that decide them; a reload measures only new texts.
constexpr size_t kCachedHeights = 8192;
std::unordered_map<std::string, double>& heights() {
    static std::unordered_map<std::string, double> cache;
    return cache;
}

std::optional<CVXScheduleDate> date(const CVXScheduleInfo& info, const char* key) {
    return info.property(key).toDate();
}

}  // namespace

CVXMyTripTableViewCell::CVXMyTripTableViewCell(platform::uikit::TableViewCellStyle style,
                                               std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    CVXClearCell(*this);
    auto& content = contentView();
    const double w = c_screenWidth();

    tripTypeImageView_ = UIImageView::create({8, 8, 24, 24});
    tripTypeImageView_->setContentMode(platform::uikit::ContentMode::ScaleAspectFit);
    alphaView_ = UIView::create({kPanelX, 4, w - kPanelX - 10, 100});
    alphaView_->setBackgroundColor(UIColor::white(1, 0.9));
    c_setCornerRadius(*alphaView_, 5);
    titleColorView_ = UIView::create({0, 0, w - kPanelX - 10, 5});
    alphaView_->addSubview(titleColorView_);

    titleLabel_ = ZELEmotionLabel::initWithProvider(CVXGraphicProvider::sharedProvider());
    titleLabel_->setFrame({kTitleX, kTitleY, w, 21});
    titleLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setBackgroundColor(UIColor::clearColor());
    titleLabel_->setFont(textFont());
    alphaView_->addSubview(titleLabel_);

    contentLabel_ = UILabel::create({kTitleX, 39, textWidth(), 15});
    contentLabel_->setFont(UIFont::systemFontOfSize(12));
    contentLabel_->setNumberOfLines(0);
    contentLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    alphaView_->addSubview(contentLabel_);

    palceIconImageView_ = UIImageView::create({kTitleX, 0, 12, 12});
    palceIconImageView_->setContentMode(platform::uikit::ContentMode::ScaleAspectFit);
    alphaView_->addSubview(palceIconImageView_);
    // The width stops short of the buttons: on a 320 screen it is 164, so the label ends at 190 in
    // the panel and the clock button starts at 196.
    placeLabel_ = UILabel::create({kTitleX + 16, 0, w - kPanelX - 10 - 2 * kButtonSize - 46, 16});
    placeLabel_->setFont(UIFont::systemFontOfSize(12));
    placeLabel_->setTextColor(UIColor::white(0.4));
    placeLabel_->setNumberOfLines(1);
    placeLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
    alphaView_->addSubview(placeLabel_);

    // Both buttons differ only in tag and picture. The handler keeps a bare pointer to the cell,
    // which owns the buttons.
    auto makeButton = [this](int64_t tag) {
        auto b = UIButton::buttonWithType(platform::uikit::ButtonType::Custom);
        b->setFrame({0, 0, kButtonSize, kButtonSize});
        b->setTag(tag);
        b->imageView().setContentMode(platform::uikit::ContentMode::Center);
        b->addHandler(
            [this, tag](UIControl& sender, uint32_t) {
                auto& button = static_cast<UIButton&>(sender);
                tag == kClockButtonTag ? clockButtonAction(button) : buttonAction(button);
            },
            platform::uikit::ControlEventTouchUpInside);
        alphaView_->addSubview(b);
        return b;
    };
    clockButton_ = makeButton(kClockButtonTag);
    clockButton_->setImage(UIImage::named("todaylist_clock"), platform::uikit::ControlStateNormal);
    orderButton_ = makeButton(kOrderButtonTag);
    c_setCornerRadiusForHeight(*orderButton_);

    content.addSubview(alphaView_);
    content.addSubview(tripTypeImageView_);
}

// Used by the title and by the label that measures it, so a change here keeps the two in step.
UIFont CVXMyTripTableViewCell::textFont() {
    static const UIFont font = UIFont::systemFontOfSize(15);
    return font;
}

std::string CVXMyTripTableViewCell::startText(CVXScheduleDate start) {
    return memoized("HH:mm", start, false,
                    [start] { return c_stringFromDataFormatter(start, "HH:mm"); });
}

std::string CVXMyTripTableViewCell::dayText(CVXScheduleDate start) {
    // Whether it is today depends on now as well.
    return memoized("day", start, true, [start] { return c_descriptionTripToday(start); });
}

// The end decides first: an entry past its end is Ended even without a start. Running needs both
// times, so an entry without an end stays NotStarted however long ago it began.
CVXScheduleTimeState CVXMyTripTableViewCell::checkDate(const std::optional<CVXScheduleDate>& start,
                                                       const std::optional<CVXScheduleDate>& end,
                                                       CVXScheduleDate now) {
    if (end && *end < now) {
        return CVXScheduleTimeStateEnded;
    }
    if (end && start && *end > now && *start < now) {
        return CVXScheduleTimeStateRunning;
    }
    return CVXScheduleTimeStateNotStarted;
}

// Taken from the clock at the moment of the call. A row on screen keeps its look until it is
// configured again, even if the entry ends meanwhile.
CVXScheduleTimeState CVXMyTripTableViewCell::stateOf(const CVXScheduleInfo& info) {
    return checkDate(date(info, "startTime"), date(info, "endTime"), platform::foundation::now());
}

// The word "place" gives "todaylist_place", and "todaylist_place_gray" once the entry has ended.
// Running and not started share a picture.
std::string CVXMyTripTableViewCell::imageName(const std::string& word, CVXScheduleTimeState state) {
    return "todaylist_" + word + (state == CVXScheduleTimeStateEnded ? "_gray" : "");
}

// Maps the entry's icon key to the word used in the picture names; a key not in the table, or an
// empty one, gets "info".
std::string CVXMyTripTableViewCell::iconWord(const std::string& icon) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"yinshi", "foot"},       {"qinzi", "chliren"},  {"dianying", "move"},
        {"gouwu", "shopping"},    {"yuleyanchu", "ktv"}, {"jianshen", "sport"},
        {"putongxiuxian", "bet"},
    };
    for (const auto& [key, word] : kWords) {
        if (icon == key) {
            return word;
        }
    }
    return "info";
}

// The ended state wins over the entry's own colour, and an unknown colour gets the same grey.
UIColor CVXMyTripTableViewCell::barColor(const std::string& color, CVXScheduleTimeState state) {
    const UIColor grey = UIColor::rgba(193 / 255.0, 193 / 255.0, 193 / 255.0);
    if (state == CVXScheduleTimeStateEnded) {
        return grey;
    }
    if (color == "green") {
        return UIColor::rgba(121 / 255.0, 203 / 255.0, 55 / 255.0);
    }
    if (color == "yellow") {
        return UIColor::rgba(1, 172 / 255.0, 65 / 255.0);
    }
    if (color == "purple") {
        return UIColor::rgba(155 / 255.0, 79 / 255.0, 218 / 255.0);
    }
    return grey;
}

// White while running, because the coloured bar then grows down behind the title; dark on the pale
// panel before that and mid-grey after the end.
double CVXMyTripTableViewCell::titleGrey(CVXScheduleTimeState state) {
    return state == CVXScheduleTimeStateRunning ? 1.0
           : state == CVXScheduleTimeStateEnded ? 0.6
                                                : 0.2;
}

// The description lies below the bar in all states, so it does not need the white of a running
// title.
double CVXMyTripTableViewCell::contentGrey(CVXScheduleTimeState state) {
    return state == CVXScheduleTimeStateEnded ? 0.6 : 0.4;
}

// The one source of the title text for both drawing and measuring. An entry at 09:30 named "Yoga"
// and marked isHot gives "09:30  Yoga [todaylist_hot]", with the grey picture's name once it has
// ended.
std::string CVXMyTripTableViewCell::titleForScheduleInfo(const CVXScheduleInfo& info) {
    const auto state = stateOf(info);
    const auto start = date(info, "startTime");
    const std::string title = info.property("title").toString();
    // An entry without a start shows no time.
    std::string text = start ? CVXMyTripTableViewCell::startText(*start) + "  " + title : title;
    // The order of this list is the order of the marks after the title.
    for (const char* mark : {"isRecommend", "isPay", "isHot"}) {
        if (!info.property(mark).toBool()) {
            continue;
        }
        const std::string word = std::string(mark) == "isRecommend" ? "recommend"
                                 : std::string(mark) == "isPay"     ? "pay"
                                                                    : "hot";
        text += " [" + imageName(word, state) + "]";
    }
    return text;
}

double CVXMyTripTableViewCell::titleHeightForScheduleInfo(const CVXScheduleInfo& info) {
    auto& label = calcSizeLabel();
    label.setText(titleForScheduleInfo(info));
    return label.preferredSizeWithMaxWidth(textWidth()).height;
}

double CVXMyTripTableViewCell::contentHeightForScheduleInfo(const CVXScheduleInfo& info) {
    // Many entries share a description ("Meet at the desk."): measured once.
    static std::unordered_map<std::string, double> measured;
    const std::string content = info.property("content").toString();
    // The width is part of the key because the same text wraps differently on another width.
    std::string key = std::to_string(textWidth()) + '\x1f' + content;
    if (auto it = measured.find(key); it != measured.end()) {
        return it->second;
    }
    // The font and width are those of contentLabel_, and the huge height stands for no limit, so
    // the text is measured in full.
    const double height =
        platform::graphics::measureText(content, UIFont::systemFontOfSize(12), {textWidth(), 1e9})
            .height;
    if (measured.size() >= kCachedHeights) {
        measured.clear();
    }
    measured.emplace(std::move(key), height);
    return height;
}

double CVXMyTripTableViewCell::heightForScheduleItem(const CVXScheduleItem& item) {
    const auto& info = *item.scheduleInfo();
    const std::string title = titleForScheduleInfo(info);
    const std::string content = info.property("content").toString();
    // The title already carries the start time and the mark names, so a change in either gives a
    // new key. Looking the height up still builds the title, but skips the costlier measuring.
    std::string key = std::to_string(c_screenWidth()) + '\x1f' + title + '\x1f' + content;
    auto& cache = heights();
    if (auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    auto& label = calcSizeLabel();
    label.setText(title);
    const float titleHeight = float(label.preferredSizeWithMaxWidth(textWidth()).height);
    // The 70 covers all but the two texts: 10 above the title, 8 between the texts, 10 below them,
    // 34 for the button line and 8 outside the panel. A title of 18 and a description of 15 give
    // 103.
    const double height = double(titleHeight + float(contentHeightForScheduleInfo(info)) + 70.0f);
    if (cache.size() >= kCachedHeights) {
        cache.clear();
    }
    cache.emplace(std::move(key), height);
    return height;
}

void CVXMyTripTableViewCell::configureForObject(const std::shared_ptr<CVXScheduleItem>& item,
                                                const NSIndexPath& indexPath) {
    // Kept before the null check, so a button press reports the item the row was last given, null
    // included.
    schedualItem_ = item;
    indexPath_ = indexPath;
    if (!item) {
        return;
    }
    // The item must have its schedule info, which is dereferenced without a check.
    const auto& info = *item->scheduleInfo();
    const auto state = stateOf(info);
    placeLabel_->setText(info.property("address").toString());
    contentLabel_->setText(info.property("content").toString());
    titleLabel_->setText(titleForScheduleInfo(info));
    tripTypeImageView_->setImage(image(iconWord(info.property("icon").toString()), state));
    titleColorView_->setBackgroundColor(barColor(info.property("color").toString(), state));
    // Needs the state for the bar's height, and sets the description's frame that layoutSubviews
    // reads later.
    p_wordHeightForScheduleInfo(info, state);
    titleLabel_->setTextColor(UIColor::white(titleGrey(state)));
    contentLabel_->setTextColor(UIColor::white(contentGrey(state)));
    orderButton_->setEnabled(state != CVXScheduleTimeStateEnded);
    orderButton_->setImage(image("hert", state), platform::uikit::ControlStateNormal);
    palceIconImageView_->setImage(image("place", state));
    // The description's bottom edge may have moved, and the place and the buttons are positioned
    // from it.
    setNeedsLayout();
}

// Stacks the description 8 below the title. With the title at 10 and 18 high, the description
// starts at 36.
void CVXMyTripTableViewCell::p_wordHeightForScheduleInfo(const CVXScheduleInfo& info,
                                                         CVXScheduleTimeState state) {
    const double titleHeight = titleHeightForScheduleInfo(info);
    const double titleY = UIViewExtension::y(*titleLabel_);
    titleLabel_->setFrame({UIViewExtension::x(*titleLabel_), titleY, textWidth(), titleHeight});
    contentLabel_->setFrame({UIViewExtension::x(*contentLabel_), titleY + titleHeight + 8,
                             UIViewExtension::width(*contentLabel_),
                             contentHeightForScheduleInfo(info)});
    // For a running entry the bar reaches 5 below the title, to 33 in that example, and stops 3
    // short of the description. Otherwise it is a strip of 5, which also resets a reused row.
    UIViewExtension::setHeight(*titleColorView_, state == CVXScheduleTimeStateRunning
                                                     ? double(float(titleY + titleHeight + 5))
                                                     : 5.0);
}

void CVXMyTripTableViewCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // The panel fills the row; place and buttons sit on its last line.
    const double h = UIViewExtension::height(*this);
    // The panel starts at 4, so 8 less than the row leaves 4 free below it too. The clamp covers a
    // row not yet given a height.
    UIViewExtension::setHeight(*alphaView_, std::max(0.0, h - 8));
    const double panelW = UIViewExtension::width(*alphaView_);
    // In a row of 103 the panel is 95 high and the line starts at 95 - 30 - 4 = 61, below a
    // description that ends at 51. If the row is too low for its text, the line moves under the
    // text instead of over it.
    const double line =
        std::max(UIViewExtension::height(*alphaView_) - kButtonSize - 4, c_bottom(*contentLabel_));
    UIViewExtension::setOrigin(*clockButton_, {panelW - 2 * kButtonSize - 14, line});
    UIViewExtension::setOrigin(*orderButton_, {panelW - kButtonSize - 8, line});
    // The offsets of 9 and 7 centre the 12-high icon and the 16-high label on the 30-high buttons,
    // at 15 below the line's top.
    UIViewExtension::setY(*palceIconImageView_, line + 9);
    UIViewExtension::setY(*placeLabel_, line + 7);
}

// Both buttons end in the same delegate call, and the receiver can tell them apart by the sender's
// tag.
void CVXMyTripTableViewCell::clockButtonAction(UIButton& sender) {
    buttonAction(sender);
}

void CVXMyTripTableViewCell::buttonAction(UIButton& sender) {
    // With the delegate gone the press is dropped. The item and index path are those of the last
    // configureForObject, so a reused cell reports its present row.
    if (auto d = delegate_.lock()) {
        d->myTripCellItem(schedualItem_, indexPath_, sender);
    }
}
