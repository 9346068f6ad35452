// A button: custom or system; per state a title, title colour, image and
// background image (falling back to the normal state's); a title label and an
// image view laid out by the overridable content, title and image rectangles.
// Main queue only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Control.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace platform::uikit {

// The constructor tells apart only custom, which gets a white title and no highlighted or disabled
// colour, and system, which gets the smaller font; the other kinds share the system colours and
// the larger font.
enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::Custom);

    ButtonType buttonType() const { return type_; }

    // The state is a set of bits and may combine several, such as selected with highlighted.
    // Passing none removes the entry for exactly that state, and the fallback applies again.
    void setTitle(std::optional<std::string> title, uint32_t state);
    std::optional<std::string> titleForState(uint32_t state) const;
    void setTitleColor(std::optional<Color> color, uint32_t state);
    std::optional<Color> titleColorForState(uint32_t state) const;
    void setImage(ImagePtr image, uint32_t state);
    ImagePtr imageForState(uint32_t state) const;
    void setBackgroundImage(ImagePtr image, uint32_t state);
    ImagePtr backgroundImageForState(uint32_t state) const;
    void setAttributedTitle(std::optional<AttributedString> title, uint32_t state);

    // The plain title for the current state, or an empty string; an attributed title is not
    // reported here.
    std::string currentTitle() const;
    ImagePtr currentImage() const;
    ImagePtr currentBackgroundImage() const;
    // Font and alignment set on the label stay, but its text and colour are overwritten by the
    // next refresh().
    Label& titleLabel() const { return *titleLabel_; }
    ImageView& imageView() const { return *imageView_; }

    // Shrink the area shared by image and title, and count in sizeThatFits(), unlike the title and
    // image insets.
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets in) {
        contentInsets_ = in;
        setNeedsLayout();
    }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets in) {
        titleInsets_ = in;
        setNeedsLayout();
    }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets in) {
        imageInsets_ = in;
        setNeedsLayout();
    }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }

    // Overridable placement, in the button's bounds.
    virtual Rect backgroundRectForBounds(const Rect& bounds) const { return bounds; }
    // layoutSubviews() calls this first and hands the result to the two methods below.
    virtual Rect contentRectForBounds(const Rect& bounds) const;
    virtual Rect titleRectForContentRect(const Rect& contentRect) const;
    virtual Rect imageRectForContentRect(const Rect& contentRect) const;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(graphics::Context& context, const Rect& rect) override;

    // Each override refreshes the look, because the flag it changes is part of the state used for
    // lookups.
    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;

private:
    // Defined in the source file, so it can be instantiated only there.
    template <class T>
    static std::optional<T> lookup(const std::map<uint32_t, T>& m, uint32_t state);
    void refresh();
    Size titleSize() const;
    Size imageSize() const;

    ButtonType type_;
    // Each map holds only the states that were set; a missing key means fall back, not empty.
    std::map<uint32_t, std::string> titles_;
    std::map<uint32_t, AttributedString> attributedTitles_;
    std::map<uint32_t, Color> titleColors_;
    std::map<uint32_t, ImagePtr> images_;
    std::map<uint32_t, ImagePtr> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsImage_ = true;
};

}  // namespace platform::uikit
