// What the Me tab's screens share in their look: clear rows over the
// background picture and one-line labels on it. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/widgets/CVXSceneParts.h"

inline void CVXClearCell(UITableViewCell& cell) {
    cell.setBackgroundColor(UIColor::clearColor());
    cell.setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    cell.contentView().setBackgroundColor(UIColor::clearColor());
}

// One line, cut at its end.
inline std::shared_ptr<UILabel> CVXPersonalLabel(
    const CGRect& frame, const std::string& text, double size, UIColor colour,
    platform::graphics::TextAlignment alignment = platform::graphics::TextAlignment::Left) {
    auto l = cvxscene::label(frame, size, colour, alignment);
    l->setText(text);
    l->setLineBreakMode(platform::graphics::LineBreakMode::TruncateTail);
    l->setBackgroundColor(UIColor::clearColor());
    return l;
}
