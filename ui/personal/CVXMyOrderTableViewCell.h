// The rows of the order list: one order (shop, time, state) and the
// placeholder shown while there are none, whose button leads to the shops.
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "core/CVXExpandoObject.h"
#include "platform/graphics/Color.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

class CVXMyOrderTableViewCell;
class CVXMyOrderTableViewCellZero;

class CVXMyOrderTableViewCellDelegate {
public:
    virtual ~CVXMyOrderTableViewCellDelegate() = default;
    virtual void myOrderTableViewCell(CVXMyOrderTableViewCell& cell, uint64_t selectedIndex) = 0;
};

class CVXMyOrderTableViewCellZeroDelegate {
public:
    virtual ~CVXMyOrderTableViewCellZeroDelegate() = default;
    virtual void cellGotoShopButtonAction(CVXMyOrderTableViewCellZero& cell,
                                          platform::uikit::Button& button) = 0;
};

class CVXMyOrderTableViewCell : public platform::uikit::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXMyOrderTableViewCell";
    static constexpr double kHeight = 90;

    CVXMyOrderTableViewCell(platform::uikit::TableViewCellStyle style, std::string reuseIdentifier);

    // Shows the order's shop (`title`), time (`date`) and state (`state`).
    void configureForObject(const CVXExpandoObject& order);
    // The state text as the button's title, in the state's colour.
    void p_orderButtonState(const std::string& state);
    // The title colour of a state: three known words, the default for any other.
    static platform::graphics::Color colorForState(const std::string& state);

    std::weak_ptr<CVXMyOrderTableViewCellDelegate> delegate;
    std::shared_ptr<platform::uikit::ImageView> numberIconImageView;
    std::shared_ptr<platform::uikit::ImageView> timeIconImageView;
    std::shared_ptr<platform::uikit::View> alphaView;
    std::shared_ptr<platform::uikit::Button> orderButton;
    std::shared_ptr<platform::uikit::Label> numberLabel;
    std::shared_ptr<platform::uikit::Label> titleLabel;
    std::shared_ptr<platform::uikit::Label> priceLabel;
    std::shared_ptr<platform::uikit::Label> timeLabel;
};

class CVXMyOrderTableViewCellZero : public platform::uikit::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXMyOrderTableViewCellZero";
    static constexpr double kHeight = 220;

    CVXMyOrderTableViewCellZero(platform::uikit::TableViewCellStyle style,
                                std::string reuseIdentifier);

    void goToShopButtonAction(platform::uikit::Button& button);

    std::weak_ptr<CVXMyOrderTableViewCellZeroDelegate> delegate;
    std::shared_ptr<platform::uikit::Button> goButton;
    std::shared_ptr<platform::uikit::ImageView> headImageView;
    std::shared_ptr<platform::uikit::Label> messageLabel;
};
