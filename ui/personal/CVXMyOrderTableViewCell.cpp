/*
 * Builds the two kinds of row of the order list in code, at a base width of 320, and fills the
 * order row from an order's properties. The order row's constructor lays out a translucent panel
 * with labels and a state badge over it; configureForObject then replaces the texts each time the
 * row is used again. The placeholder row has fixed texts, and its button passes the tap to a
 * weakly held delegate.
 */
#include "ui/personal/CVXMyOrderTableViewCell.h"

#include "core/CVXFoundationEX.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"

using namespace platform::uikit;
using platform::graphics::Color;
using platform::graphics::Font;
using platform::graphics::Image;

namespace {

// Scales channels of 0 to 255 to the 0 to 1 that Color takes: 240 becomes about 0.94.
Color rgb255(double r, double g, double b) {
    return Color::rgba(r / 255.0, g / 255.0, b / 255.0);
}

// The parent keeps the label on screen and the caller keeps the returned pointer to change its
// text. Text too long for the one line ends in an ellipsis.
std::shared_ptr<Label> makeLabel(View& parent, const Rect& frame, const Font& font,
                                 const Color& color) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(font);
    label->setTextColor(color);
    label->setNumberOfLines(1);
    label->setLineBreakMode(LineBreakMode::TruncateTail);
    parent.addSubview(label);
    return label;
}

}  // namespace

CVXMyOrderTableViewCell::CVXMyOrderTableViewCell(TableViewCellStyle style,
                                                 std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(Color::clearColor());
    View& content = contentView();
    content.setBackgroundColor(Color::clearColor());
    // The panel runs from 6 to 84 in a row of kHeight 90, which leaves a gap of 12 between the
    // panels of two neighbouring rows. The labels are siblings laid over it, not its children, so
    // their frames count from the row's corner.
    alphaView = std::make_shared<View>(Rect{10, 6, 300, 78});
    alphaView->setBackgroundColor(Color::white(1, 0.85));
    alphaView->setAutoresizingMask(FlexibleWidth);
    // Rounded corners of 5.
    alphaView->layer().setCornerRadius(5);
    content.addSubview(alphaView);
    titleLabel =
        makeLabel(content, {22, 14, 190, 22}, Font::boldSystemFontOfSize(16), rgb255(29, 43, 58));
    numberIconImageView = std::make_shared<ImageView>(Rect{22, 42, 12, 12});
    content.addSubview(numberIconImageView);
    numberLabel =
        makeLabel(content, {38, 40, 170, 16}, Font::systemFontOfSize(12), rgb255(102, 102, 102));
    timeIconImageView = std::make_shared<ImageView>(Rect{22, 60, 12, 12});
    content.addSubview(timeIconImageView);
    timeLabel =
        makeLabel(content, {38, 58, 170, 16}, Font::systemFontOfSize(12), rgb255(102, 102, 102));
    priceLabel =
        makeLabel(content, {220, 14, 80, 20}, Font::systemFontOfSize(14), rgb255(240, 120, 40));
    orderButton = std::make_shared<Button>(Rect{216, 40, 86, 28});
    orderButton->setBackgroundColor(Color::white(0.95));
    orderButton->titleLabel().setFont(Font::systemFontOfSize(13));
    orderButton->titleLabel().setLineBreakMode(LineBreakMode::TruncateTail);
    // A corner radius of half its height: a pill.
    orderButton->layer().setCornerRadius(orderButton->frame().size.height / 2);
    // The button only shows the state; pressing it does nothing.
    orderButton->setUserInteractionEnabled(false);
    content.addSubview(orderButton);
}

// The match is exact, on the text as the order carries it: "cancelled" is light grey, "booked"
// turquoise. A changed wording falls through to the dark grey.
Color CVXMyOrderTableViewCell::colorForState(const std::string& state) {
    if (state == "已取消") {
        return rgb255(153, 153, 153);
    }
    if (state == "预定成功") {
        return rgb255(27, 221, 208);
    }
    return rgb255(102, 102, 102);  // "待确认" and any other state
}

void CVXMyOrderTableViewCell::configureForObject(const CVXExpandoObject& order) {
    titleLabel->setText(order.property("title").toString());
    auto date = order.property("date").toDate();
    // An order without a readable date gets an empty text, which also clears the time left by the
    // row's previous order.
    timeLabel->setText(date ? c_descriptionOrderTime(*date) : std::string());
    p_orderButtonState(order.property("state").toString());
}

// Title and colour are set together, because a reused row would otherwise show the new state in
// the old state's colour.
void CVXMyOrderTableViewCell::p_orderButtonState(const std::string& state) {
    orderButton->setTitle(state, ControlStateNormal);
    orderButton->setTitleColor(colorForState(state), ControlStateNormal);
}

CVXMyOrderTableViewCellZero::CVXMyOrderTableViewCellZero(TableViewCellStyle style,
                                                         std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(Color::clearColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);
    View& content = contentView();
    content.setBackgroundColor(Color::clearColor());
    // Centred at the base width, (320 - 70) / 2 = 125, and kept there on wider rows by the two
    // flexible margins. The radius of 35, half the side, makes it a circle.
    headImageView = std::make_shared<ImageView>(Rect{125, 24, 70, 70});
    headImageView->setImage(Image::named("facilities_select"));
    headImageView->setContentMode(ContentMode::Center);
    headImageView->setBackgroundColor(Color::white(1, 0.2));
    headImageView->layer().setCornerRadius(35);
    headImageView->layer().setBorderWidth(2);
    headImageView->layer().setBorderColor(Color::white(1, 0.8));
    headImageView->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin);
    content.addSubview(headImageView);
    messageLabel =
        makeLabel(content, {20, 106, 280, 22}, Font::systemFontOfSize(15), Color::white(1));
    messageLabel->setTextAlignment(platform::graphics::TextAlignment::Center);
    messageLabel->setText("您还没有订单");
    messageLabel->setAutoresizingMask(FlexibleWidth);
    goButton = std::make_shared<Button>(Rect{90, 148, 140, 44});
    goButton->setTitle("去逛逛", ControlStateNormal);
    goButton->setTitleColor(Color::white(1), ControlStateNormal);
    goButton->layer().setCornerRadius(22);
    // Without the picture the button still works and shows its title alone. The caps of 22, half
    // the button's height, keep the rounded ends unstretched.
    if (auto image = Image::named("frienddetail_button1")) {
        goButton->setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                     ControlStateNormal);
    }
    goButton->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin);
    // The handler holds a bare pointer to this row, so the button must not be pressed after the
    // row is gone. The cast holds because the handler is attached to this button only.
    goButton->addHandler(
        [this](Control& sender, uint32_t) { goToShopButtonAction(static_cast<Button&>(sender)); },
        ControlEventTouchUpInside);
    content.addSubview(goButton);
}

// The delegate is held weakly: once the list screen is gone, or before it is set, a tap does
// nothing.
void CVXMyOrderTableViewCellZero::goToShopButtonAction(Button& button) {
    if (auto d = delegate.lock()) {
        d->cellGotoShopButtonAction(*this, button);
    }
}
