/*
 * Turns a list of titles into hit areas and turns touches on those areas into delegate calls. The
 * titles, the row boxes and the middle lines are filled together, so an index found in either area
 * list is also valid for the titles. Drawing does not read the stored areas; it works out each
 * row's position again from the current metrics.
 */
#include "ui/widgets/CVXEdgeListView.h"

#include <algorithm>

#include "platform/graphics/TextLayout.h"

CVXEdgeListView::CVXEdgeListView(const CGRect& frame) : UIView(frame) {}

void CVXEdgeListView::sectionsTitles(const std::vector<std::string>& titles) {
    arraySectionsTitles_ = titles;
    arrayItemRect_.clear();
    arrayItemLine_.clear();
    // A 480-point-high screen gives about 0.85, so the default gap drops from 6 to 3 and rows
    // start 13 points apart instead of 16.
    if (UIScreen::mainScreen().bounds().size.height / 568 < 1) {
        edgeSpace_ /= 2;
    }
    double width = frame().size.width;
    for (size_t i = 0; i < titles.size(); ++i) {
        double y = edgeTop_ + double(i) * (edgeItemHeight_ + edgeSpace_);
        arrayItemRect_.push_back({0, y, width, edgeItemHeight_});
        arrayItemLine_.push_back({0, y + (edgeItemHeight_ - 1) / 2, width, 1});
    }
}

int32_t CVXEdgeListView::indexAtPoint(CGPoint p, bool moving) const {
    const auto& areas = moving ? arrayItemLine_ : arrayItemRect_;
    for (size_t i = 0; i < areas.size(); ++i) {
        const CGRect& r = areas[i];
        // Half-open on the far edges, so that touching items never share a point.
        if (p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
            p.y < r.origin.y + r.size.height) {
            return int32_t(i);
        }
    }
    return -1;
}

void CVXEdgeListView::p_report(const platform::uikit::TouchSet& touches, bool moving) {
    if (touches.empty()) {
        return;
    }
    int32_t index = indexAtPoint(touches.front()->locationInView(this), moving);
    auto delegate = delegate_.lock();
    if (index >= 0 && delegate) {
        delegate->edgeListView(*this, arraySectionsTitles_[size_t(index)], index);
    }
}

void CVXEdgeListView::touchesBegan(const platform::uikit::TouchSet& touches,
                                   const platform::uikit::Event&) {
    p_report(touches, false);
}

void CVXEdgeListView::touchesMoved(const platform::uikit::TouchSet& touches,
                                   const platform::uikit::Event&) {
    p_report(touches, true);
}

void CVXEdgeListView::draw(platform::graphics::Context& context, const CGRect& rect) {
    UIView::draw(context, rect);
    platform::graphics::TextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(9);
    attributes.color = UIColor::whiteColor();
    attributes.numberOfLines = 1;
    for (size_t i = 0; i < arraySectionsTitles_.size(); ++i) {
        // Half the capped width is taken off edgeLeft_, which centres the title there: at 18, a
        // 12-point title starts at 12 and one of 20 or more at 8.
        platform::graphics::TextLayout layout(arraySectionsTitles_[i], attributes, edgeItemWidth_);
        double width = std::min(layout.size().width, edgeItemWidth_);
        double y = edgeTop_ + double(i) * (edgeItemHeight_ + edgeSpace_);
        context.save();
        context.clipToRect({edgeLeft_ - width / 2, y, edgeItemWidth_, edgeItemHeight_});
        layout.draw(context, {edgeLeft_ - width / 2, y});
        context.restore();
    }
}
