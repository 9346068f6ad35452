/*
 * Draws text in which emotion tokens appear as pictures. The tokens are cut out of the plain text
 * and replaced by placeholders with inline boxes sized for their pictures; drawing lays out that
 * text, then paints the pictures into the boxes. The attributed text is built on first demand and
 * kept, as is the layout for the last drawn size. attributedText() must run before p_layout, which
 * dereferences the stored text.
 */
#include "ui/widgets/ZELEmotionLabel.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/graphics/DisplayText.h"

std::shared_ptr<ZELEmotionLabel> ZELEmotionLabel::initWithProvider(
    std::shared_ptr<ZELEmotionProvider> provider) {
    return std::make_shared<ZELEmotionLabel>(std::move(provider));
}

ZELEmotionLabel::ZELEmotionLabel(std::shared_ptr<ZELEmotionProvider> provider)
    : UILabel(CGRectZero), emotionProvider_(std::move(provider)) {}

// Also discards a text given through setAttributedText; the next attributedText() call rebuilds
// from the plain one.
void ZELEmotionLabel::setText(std::string text) {
    UILabel::setText(std::move(text));
    attributedText_.reset();
    layout_.reset();
}

// The given text is not searched for tokens, and the drawing attributes are captured from the
// label now.
void ZELEmotionLabel::setAttributedText(NSAttributedString text) {
    attributedText_ = platform::graphics::boundedForDisplay(text);
    drawingAttributes_ = {font(), textColor(), textAlignment(), lineBreakMode(), 0};
    layout_.reset();
    setNeedsDisplay();
}

std::optional<NSAttributedString> ZELEmotionLabel::attributedText() {
    if (!attributedText_) {
        p_buildAttributedText();
    }
    return attributedText_;
}

void ZELEmotionLabel::p_buildAttributedText() {
    // Empty text leaves attributedText_ unset, so measuring gives zero and draw returns early.
    if (text().empty()) {
        return;
    }
    // A peer's text may be megabytes: only what a screen can show is laid out.
    const std::string plain = platform::graphics::boundedForDisplay(text());
    auto expression = emotionProvider_ ? emotionProvider_->emotionRegularExpression() : nullptr;
    auto matches =
        expression ? expression->matchesInString(plain) : std::vector<std::pair<size_t, size_t>>{};
    // Tokens past the last picture stay as their words.
    if (matches.size() > kMaxPictures) {
        matches.resize(kMaxPictures);
    }
    std::string drawing;
    drawing.reserve(plain.size());
    std::vector<std::pair<size_t, std::string>> tokens;  // UTF-16 place, token
    size_t from = 0, units = 0;
    // Matches are byte ranges in `plain` and must ascend without overlap, or at - from would wrap.
    // If [a] is a token, "hi [a]!" records it at unit 3, moves units to 4 and from to 6, and
    // leaves "!" for the tail.
    for (auto [at, length] : matches) {
        std::string_view before(plain.data() + from, at - from);
        drawing.append(before);
        units += platform::graphics::utf16Length(before);
        tokens.emplace_back(units, plain.substr(at, length));
        // The placeholder has to be one UTF-16 unit, as counted next, or later boxes would land on
        // the wrong characters.
        drawing.append(kPlaceholder);
        units += 1;
        from = at + length;
    }
    drawing.append(plain, from);

    const UIFont f = font();
    fontAscent_ = f.ascender();
    fontDescent_ = f.descender();
    fontHeight_ = f.pointSize();
    drawingAttributes_ = {f, textColor(), textAlignment(), lineBreakMode(), 0};

    NSAttributedString result(std::move(drawing));
    // The middle of the glyph box, above the baseline.
    const double middle = (fontAscent_ + fontDescent_) / 2 - fontDescent_;
    for (auto& [location, token] : tokens) {
        // Tokens exist only if the provider gave an expression, so it is not null here. Without a
        // picture the box gets zero width.
        auto image = emotionProvider_->emotionImageForKey(token);
        CGSize size = image ? image->size() : CGSizeZero;
        double half = std::max(size.height, fontHeight_) / 2;
        // The box reaches `half` to either side of the middle: middle 5 and half 10 give 15 above
        // the baseline and 5 below.
        result.addInlineBox({location, size.width, middle + half, half - middle, std::move(token)});
    }
    attributedText_ = std::move(result);
    layout_.reset();
}

CGSize ZELEmotionLabel::preferredSizeWithMaxWidth(double width) {
    auto drawing = attributedText();
    if (!drawing) {
        return CGSizeZero;
    }
    return platform::graphics::TextLayout(*drawing, drawingAttributes_, width).size();
}

const platform::graphics::TextLayout& ZELEmotionLabel::p_layout(double width, double height) {
    if (!layout_ || layoutBox_.width != width || layoutBox_.height != height) {
        layout_ = std::make_unique<platform::graphics::TextLayout>(
            *attributedText_, drawingAttributes_, width, height);
        layoutBox_ = {width, height};
    }
    return *layout_;
}

void ZELEmotionLabel::draw(platform::graphics::Context& context, const CGRect&) {
    if (!attributedText() || bounds().size.width <= 0 || bounds().size.height <= 0) {
        return;
    }
    const CGRect box = bounds();
    const auto& layout = p_layout(box.size.width, box.size.height);
    context.save();
    context.clipToRect(box);
    // From the top down, no centring: lines that do not fit are not drawn.
    layout.draw(context, box.origin);
    for (const auto& placed : layout.inlineBoxRects()) {
        auto image = emotionProvider_ ? emotionProvider_->emotionImageForKey(placed.key) : nullptr;
        if (!image) {
            continue;
        }
        CGSize s = image->size();
        const CGRect& r = placed.rect;
        // The picture keeps its own size, centred in its box: 20 high in a box of 24, it starts 2
        // below the box's top.
        context.drawImage(*image, {box.origin.x + r.origin.x + (r.size.width - s.width) / 2,
                                   box.origin.y + r.origin.y + (r.size.height - s.height) / 2,
                                   s.width, s.height});
    }
    context.restore();
}
