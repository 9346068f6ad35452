/*
 * Builds a row's parts on demand and derives their look and position from a few stored flags.
 * Getters and setters change the view tree and call setNeedsLayout, and layoutSubviews then works
 * out the frames from whichever parts exist. Selection and highlight take another path: both
 * setters store a flag and go through setSelectedLook, which swaps the backing view and the
 * highlighted state of the labels and image. The separator is painted in draw and is no subview.
 */
#include "platform/uikit/TableViewCell.h"

#include <algorithm>

#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace platform::uikit {

namespace {
constexpr double kMargin = 15;
constexpr double kAccessoryWidth = 30;
// Both the delete button's width and the distance the content slides left to make room for it.
constexpr double kDeleteWidth = 82;
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(View::create(Rect{0, 0, 320, 44})) {
    setBackgroundColor(Color::whiteColor());
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(contentView_);
}

TableViewCell::~TableViewCell() = default;

// Made on first call, so a cell that never asks for text carries no label; layoutSubviews tests
// the pointer for the same reason.
Label& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = Label::create();
        textLabel_->setFont(
            Font::systemFontOfSize(style_ == TableViewCellStyle::Subtitle ? 16 : 17));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return *textLabel_;
}

Label* TableViewCell::detailTextLabel() {
    if (style_ == TableViewCellStyle::Default) {
        return nullptr;
    }
    if (!detailLabel_) {
        detailLabel_ = Label::create();
        bool subtitle = style_ == TableViewCellStyle::Subtitle;
        detailLabel_->setFont(Font::systemFontOfSize(subtitle ? 12 : 17));
        if (style_ == TableViewCellStyle::Value1) {
            detailLabel_->setTextColor(Color::grayColor());
            detailLabel_->setTextAlignment(graphics::TextAlignment::Right);
        }
        contentView_->addSubview(detailLabel_);
        setNeedsLayout();
    }
    return detailLabel_.get();
}

ImageView& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::create();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return *imageView_;
}

// The type is stored even while a custom accessory view hides the mark, so setAccessoryView can
// bring the mark back later. A checkmark takes the tint colour as it is at this call; every other
// type but None shows the same grey chevron.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType a) {
    accessory_ = a;
    if (standardAccessory_) {
        standardAccessory_->removeFromSuperview();
        standardAccessory_.reset();
    }
    if (a != TableViewCellAccessoryType::None && !accessoryView_) {
        auto mark = Label::create();
        mark->setTextColor(a == TableViewCellAccessoryType::Checkmark ? tintColor()
                                                                      : Color::lightGrayColor());
        mark->setText(a == TableViewCellAccessoryType::Checkmark ? "✓" : "›");
        mark->setTextAlignment(graphics::TextAlignment::Center);
        standardAccessory_ = mark;
        addSubview(mark);
    }
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (accessoryView_) {
        accessoryView_->removeFromSuperview();
    }
    accessoryView_ = std::move(v);
    if (accessoryView_) {
        addSubview(accessoryView_);
    }
    // Run again with the stored type: it drops the standard mark when a custom view is now set, or
    // rebuilds it when the custom view was cleared.
    setAccessoryType(accessory_);
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) {
        backgroundView_->removeFromSuperview();
    }
    backgroundView_ = std::move(v);
    if (backgroundView_) {
        // Index 0 keeps it behind the content view and behind any selected backing already shown.
        insertSubview(backgroundView_, 0);
    }
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackground_) {
        selectedBackground_->removeFromSuperview();
    }
    selectedBackground_ = std::move(v);
    setSelectedLook();
}

// The look is on while either flag is set, so ending a highlight on a selected cell changes
// nothing visible. Selection style None forces it off. A grey backing is made the first time one
// is needed and kept for later.
void TableViewCell::setSelectedLook() {
    bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (!selectedBackground_ && on) {
        selectedBackground_ = View::create();
        selectedBackground_->setBackgroundColor(Color::white(0.85));
    }
    if (!selectedBackground_) {
        return;
    }
    if (on && selectedBackground_->superview() != this) {
        // Just above the background view when there is one, else at the very back; either way
        // below the content view.
        size_t at = backgroundView_ ? 1 : 0;
        insertSubview(selectedBackground_, at);
        selectedBackground_->setFrame(bounds());
    } else if (!on) {
        selectedBackground_->removeFromSuperview();
    }
    for (Label* l : {textLabel_.get(), detailLabel_.get()}) {
        if (l) {
            l->setHighlighted(on);
        }
    }
    if (imageView_) {
        imageView_->setHighlighted(on);
    }
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    setSelectedLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    setSelectedLook();
}

void TableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
    if (!editing) {
        hideDeleteConfirmation();
    }
    setNeedsLayout();
}

// Text, images, accessory, editing state and separator stay as the last row left them, so code
// filling a dequeued cell must set them each time, including to empty.
void TableViewCell::prepareForReuse() {
    hideDeleteConfirmation();
    selected_ = false;
    highlighted_ = false;
    setSelectedLook();
    setHidden(false);
    setAlpha(1);
}

void TableViewCell::showDeleteConfirmation(const std::string& title,
                                           std::function<void()> onDelete) {
    // Drops an earlier button first, so a repeated call replaces the title and handler and never
    // stacks two buttons.
    hideDeleteConfirmation();
    deleteButton_ = std::make_shared<Button>();
    deleteButton_->setBackgroundColor(Color::redColor());
    deleteButton_->setTitle(title, ControlStateNormal);
    deleteButton_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    // onDelete must hold a callable, since calling an empty std::function throws.
    deleteButton_->addHandler([onDelete = std::move(onDelete)](Control&, uint32_t) { onDelete(); },
                              ControlEventTouchUpInside);
    addSubview(deleteButton_);
    setNeedsLayout();
    // Lays out now, so the button has its frame when this returns.
    layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation() {
    if (deleteButton_) {
        deleteButton_->removeFromSuperview();
        deleteButton_.reset();
        setNeedsLayout();
    }
}

void TableViewCell::setSeparatorLine(std::optional<Color> color, double leftInset) {
    // Unchanged values ask for no redraw, so repeated calls with the same line cost little.
    if (color != separatorColor_ || leftInset != separatorInset_) {
        separatorColor_ = color;
        separatorInset_ = leftInset;
        setNeedsDisplay();
    }
}

void TableViewCell::draw(graphics::Context& ctx, const Rect&) {
    if (!separatorColor_) {
        return;
    }
    Rect b = bounds();
    ctx.setFillColor(*separatorColor_);
    // Half a point along the bottom edge: a 320 by 44 cell with inset 15 fills x 15 to 320 at y
    // 43.5.
    ctx.fillRect({b.minX() + separatorInset_, b.maxY() - 0.5, b.width() - separatorInset_, 0.5});
}

// Space is taken from the right edge inward, first the delete button, then the accessory; the
// content view gets the rest.
void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double right = b.width();
    if (deleteButton_) {
        deleteButton_->setFrame({b.width() - kDeleteWidth, 0, kDeleteWidth, b.height()});
        right -= kDeleteWidth;
    }
    View* accessory = accessoryView_ ? accessoryView_.get() : standardAccessory_.get();
    if (accessory) {
        Size s = accessoryView_ ? accessory->bounds().size : Size{kAccessoryWidth - 10, b.height()};
        // Centres the accessory in its 30-point column, then shifts it 5 left. In a 320-wide cell
        // a standard mark, 20 wide, sits at x 290, or at 208 beside the delete button.
        accessory->setFrame({right - kAccessoryWidth + (kAccessoryWidth - s.width) / 2 - 5,
                             (b.height() - s.height) / 2, s.width, s.height});
        right -= kAccessoryWidth;
    }
    // With the button shown the content moves left by 82 but keeps its width, so the text is not
    // squeezed: at 320 wide without accessory, right is 238 and the frame runs from -82 with width
    // 320.
    contentView_->setFrame({deleteButton_ ? -kDeleteWidth : 0, 0,
                            right + (deleteButton_ ? kDeleteWidth : 0), b.height()});
    if (backgroundView_) {
        backgroundView_->setFrame(b);
    }
    if (selectedBackground_) {
        selectedBackground_->setFrame(b);
    }
    Rect c = contentView_->bounds();
    double x = kMargin;
    if (imageView_ && imageView_->image()) {
        Size s = imageView_->image()->size();
        double h = std::min(s.height, c.height());
        // Scales the width with the height, so a 60 by 88 image in a 44-high row becomes 30 by 44;
        // images are never enlarged. The test avoids dividing by a zero height.
        double w = s.height > 0 ? s.width * h / s.height : 0;
        imageView_->setFrame({kMargin, (c.height() - h) / 2, w, h});
        x += w + kMargin;
    }
    // Clamped at zero, because a wide image or narrow cell can use up all the room.
    double w = std::max(0.0, c.width() - x - kMargin);
    switch (style_) {
        case TableViewCellStyle::Default:
            if (textLabel_) {
                textLabel_->setFrame({x, 0, w, c.height()});
            }
            break;
        case TableViewCellStyle::Subtitle:
            if (textLabel_) {
                // In a 44-high row the text spans y 4 to 24.2 and the detail 24.2 to 40, leaving 4
                // points free above and below.
                textLabel_->setFrame({x, 4, w, c.height() * 0.55 - 4});
            }
            if (detailLabel_) {
                detailLabel_->setFrame({x, c.height() * 0.55, w, c.height() * 0.45 - 4});
            }
            break;
        case TableViewCellStyle::Value1:
        case TableViewCellStyle::Value2:
            if (textLabel_) {
                textLabel_->setFrame({x, 0, w / 2, c.height()});
            }
            if (detailLabel_) {
                detailLabel_->setFrame({x + w / 2, 0, w / 2, c.height()});
            }
            break;
    }
}

}  // namespace platform::uikit
