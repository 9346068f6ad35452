/*
 * Builds a sheet of button rows, slides it up over a window and hands the chosen row's index to a
 * delegate. Sheets come from create, since the rows are built only there and showing or hiding
 * needs the board. While shown, the sheet listens for two hide notices; these, a chosen row and a
 * touch outside the board all end in hideCustomActionSheet, which slides the board down and then
 * takes the sheet off its superview.
 */
#include "ui/widgets/CVXCustomActionSheet.h"

#include "platform/dispatch/Queue.h"
#include "ui/widgets/CVXMaskNotices.h"

namespace {
constexpr const char* kHideSheet = "note.hide.maskview.actionsheet";
}  // namespace

std::shared_ptr<CVXCustomActionSheet> CVXCustomActionSheet::create(
    std::weak_ptr<CVXCustomActionSheetDelegate> delegate, const std::optional<std::string>& title,
    const std::vector<std::string>& buttonNames) {
    auto sheet = std::make_shared<CVXCustomActionSheet>(std::move(delegate), title, buttonNames);
    // A separate step after make_shared, because p_build takes a weak pointer to the sheet and
    // none exists while the constructor runs.
    sheet->p_build();
    return sheet;
}

CVXCustomActionSheet::CVXCustomActionSheet(std::weak_ptr<CVXCustomActionSheetDelegate> delegate,
                                           const std::optional<std::string>& title,
                                           const std::vector<std::string>& buttonNames)
    : nameArray_(buttonNames), titleName_(title), delegate_(std::move(delegate)) {
    if (titleName_) {
        // The title becomes row 0, so nameArray() includes it: title "T" with names "A", "B" gives
        // T, A, B.
        nameArray_.insert(nameArray_.begin(), *titleName_);
    }
    screenRect_ = UIScreen::mainScreen().bounds();
    setFrame(screenRect_);
    // The dimming is in the colour's alpha, not the view's, so the board on top stays opaque.
    setBackgroundColor(UIColor::rgba(0, 0, 0, 0.4));
}

CVXCustomActionSheet::~CVXCustomActionSheet() = default;

void CVXCustomActionSheet::p_build() {
    // Buttons call back through a weak handle: they never keep the sheet.
    std::weak_ptr<CVXCustomActionSheet> weak =
        std::static_pointer_cast<CVXCustomActionSheet>(ptr());
    double width = screenRect_.size.width;
    // Below the screen until shown.
    boardView_ =
        UIView::create({0, screenRect_.size.height, width, nameArray_.size() * kRowPitch + 2});
    boardView_->setBackgroundColor(UIColor::rgba(232 / 255.0, 232 / 255.0, 232 / 255.0));
    for (size_t i = 0; i < nameArray_.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        bool last = i + 1 == nameArray_.size();
        // The last row sits 4 points lower, which the board's extra 2 points allow for: with 4
        // rows the third ends at 148, the last runs from 154 to 202, and the board is 4 * 50 + 2 =
        // 202 high.
        button->setFrame({0, i * kRowPitch + (last ? 4 : 0), bounds().size.width, kRowHeight});
        button->setBackgroundColor(UIColor::whiteColor());
        button->setTitle(nameArray_[i], platform::uikit::ControlStateNormal);
        button->setAutoresizingMask(platform::uikit::FlexibleTopMargin);
        bool isTitle = titleName_ && i == 0;
        if (isTitle) {
            button->setUserInteractionEnabled(false);
            button->setTitleColor(UIColor::rgba(159 / 255.0, 159 / 255.0, 159 / 255.0),
                                  platform::uikit::ControlStateNormal);
            button->titleLabel().setFont(UIFont::systemFontOfSize(13));
        } else {
            button->setTitleColor(UIColor::blackColor(), platform::uikit::ControlStateNormal);
            button->titleLabel().setFont(UIFont::systemFontOfSize(18));
        }
        // The tag is the index the delegate gets. With a title, row 0 gets -1 and the first name
        // 0; the cast to a signed type comes first so that the subtraction cannot wrap.
        button->setTag(static_cast<int64_t>(i) - (titleName_ ? 1 : 0));
        button->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->buttonTouchedAction(static_cast<UIButton&>(sender));
                }
            },
            platform::uikit::ControlEventTouchUpInside);
        boardView_->addSubview(button);
    }
    addSubview(boardView_);
    built_ = true;
}

void CVXCustomActionSheet::showCustomActionSheet() {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        auto windows = UIWindow::windows();
        window = windows.empty() ? nullptr : windows.front();
    }
    if (!window) {
        return;
    }
    window->addSubview(ptr());
    // Showing the sheet again must not leave two sets of observers behind.
    observers_.removeAll();
    std::weak_ptr<CVXCustomActionSheet> weak =
        std::static_pointer_cast<CVXCustomActionSheet>(ptr());
    for (const char* name : {kCVXHideAllMaskViews, kHideSheet}) {
        observers_.observe(name, [weak](const auto&) {
            // Posted from any thread; the sheet is touched on the main queue only.
            platform::dispatch::mainQueue()->async([weak] {
                if (auto self = weak.lock()) {
                    self->hideCustomActionSheet();
                }
            });
        });
    }
    double height = screenRect_.size.height;
    CGRect board = boardView_->frame();
    // Starts from below the screen even if the board was left elsewhere: on a 568-point screen a
    // 202-point board slides from 568 to 366.
    board.origin.y = height;
    boardView_->setFrame(board);
    board.origin.y = height - board.size.height;
    UIView::animateWithDuration(kDuration, [this, board] { boardView_->setFrame(board); });
}

void CVXCustomActionSheet::hideCustomActionSheet() {
    // From here on a new notice no longer reaches the sheet, so it cannot restart the slide.
    observers_.removeAll();
    double height = screenRect_.size.height;
    CGRect board = boardView_->frame();
    board.origin.y = height - board.size.height;
    boardView_->setFrame(board);
    board.origin.y = height;
    // The superview keeps the sheet alive until the slide has ended.
    auto self = std::static_pointer_cast<CVXCustomActionSheet>(ptr());
    // The completion holds its own reference, so the sheet outlives the superview's letting go of
    // it inside removeFromSuperview.
    UIView::animateWithDuration(
        kDuration, [this, board] { boardView_->setFrame(board); },
        [self](bool) { self->removeFromSuperview(); });
}

void CVXCustomActionSheet::touchesBegan(const platform::uikit::TouchSet& touches,
                                        const platform::uikit::Event& event) {
    for (const auto& touch : touches) {
        CGPoint p = touch->locationInView(this);
        // Both the point and the board's frame are in the sheet's coordinates. One touch outside
        // is enough to hide, and the delegate is not told of it.
        if (!boardView_->frame().contains(p)) {
            hideCustomActionSheet();
            return;
        }
    }
    UIView::touchesBegan(touches, event);
}

void CVXCustomActionSheet::buttonTouchedAction(UIButton& button) {
    // Hiding only starts the slide, so the delegate hears of the choice without waiting for it to
    // end. If the delegate is gone, the sheet still closes and the choice is dropped.
    long index = static_cast<long>(button.tag());
    hideCustomActionSheet();
    if (auto delegate = delegate_.lock()) {
        delegate->customActionSheet(*this, index);
    }
}
