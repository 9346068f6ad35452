#include "ui/widgets/CVXBadgeLabel.h"

#include <algorithm>

#include "platform/foundation/Text.h"
#include "ui/widgets/CVXViewExtensions.h"

void CVXBadgeLabel::setText(std::string text) {
    if (platform::foundation::characterCount(text) > 2) {
        text = "...";
    }
    UILabel::setText(text);
    if (text == "0") {
        setAlpha(0);
        return;
    }
    setAlpha(1);
    // The width follows the text each time, from the text alone: the badge
    // neither drifts sideways nor ends up narrower than what it shows.
    CGRect frame = this->frame();
    double need = c_sizeOfConstrainedHeight(*this).width + 8;
    frame.size.width = std::max(need, frame.size.height);
    setFrame(frame);
}
