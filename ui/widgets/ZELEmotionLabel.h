// A label that draws its text with every emotion token (as its provider's
// pattern finds them) shown as the provider's picture, inline, sized and
// centred on the line like a large character, so that a text with pictures
// wraps and measures like any other. The text is laid out within the display
// bounds (platform/graphics/DisplayText.h). Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/widgets/ZELEmotionProvider.h"

class ZELEmotionLabel : public UILabel {
public:
    static std::shared_ptr<ZELEmotionLabel> initWithProvider(
        std::shared_ptr<ZELEmotionProvider> provider);
    explicit ZELEmotionLabel(std::shared_ptr<ZELEmotionProvider> provider);

    const std::shared_ptr<ZELEmotionProvider>& emotionProvider() const { return emotionProvider_; }

    // The plain text; the drawing text is built again from it on next use.
    void setText(std::string text);
    // Taken as the drawing text as it stands (no token search); the plain
    // text stays.
    void setAttributedText(NSAttributedString text);
    // The drawing text: one placeholder character per token, carrying an
    // inline box keyed by the token; none for an empty text. Built with the
    // font, colour, alignment and line breaking the label has at that moment.
    std::optional<NSAttributedString> attributedText();
    // The size of the drawing text laid out within the width, any height;
    // zero without one.
    CGSize preferredSizeWithMaxWidth(double width);

    void draw(platform::graphics::Context& context, const CGRect& rect) override;

    // The font metrics taken when the drawing text was last built.
    double fontAscent() const { return fontAscent_; }
    double fontDescent() const { return fontDescent_; }
    double fontHeight() const { return fontHeight_; }

    // The most tokens one text shows as pictures.
    static constexpr size_t kMaxPictures = 100;
    // The character each token becomes.
    static constexpr const char* kPlaceholder = "\uFFFC";

private:
    void p_buildAttributedText();
    const platform::graphics::TextLayout& p_layout(double width, double height);

    std::shared_ptr<ZELEmotionProvider> emotionProvider_;
    double fontAscent_ = 0;
    double fontDescent_ = 0;
    double fontHeight_ = 0;
    std::optional<NSAttributedString> attributedText_;
    platform::graphics::TextAttributes drawingAttributes_;
    std::unique_ptr<platform::graphics::TextLayout> layout_;
    CGSize layoutBox_{-1, -1};
};
