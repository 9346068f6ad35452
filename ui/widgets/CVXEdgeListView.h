// The narrow index bar along the right edge of an indexed list: a column of
// short section titles. A touch going down on a title, or a finger dragged
// across a title's middle line, tells the delegate which title it was; the
// host keeps the sections and scrolls. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIKitNames.h"

class CVXEdgeListView;

class CVXEdgeListViewDelegate {
public:
    virtual ~CVXEdgeListViewDelegate() = default;
    virtual void edgeListView(CVXEdgeListView& view, const std::string& title, int32_t index) = 0;
};

class CVXEdgeListView : public UIView {
public:
    static std::shared_ptr<CVXEdgeListView> create(const CGRect& frame) {
        return std::make_shared<CVXEdgeListView>(frame);
    }
    explicit CVXEdgeListView(const CGRect& frame);

    void setDelegate(std::weak_ptr<CVXEdgeListViewDelegate> d) { delegate_ = std::move(d); }
    double edgeTop() const { return edgeTop_; }
    void setEdgeTop(double v) { edgeTop_ = v; }
    double edgeLeft() const { return edgeLeft_; }
    void setEdgeLeft(double v) { edgeLeft_ = v; }
    double edgeSpace() const { return edgeSpace_; }
    void setEdgeSpace(double v) { edgeSpace_ = v; }
    double edgeItemWidth() const { return edgeItemWidth_; }
    void setEdgeItemWidth(double v) { edgeItemWidth_ = v; }
    double edgeItemHeight() const { return edgeItemHeight_; }
    void setEdgeItemHeight(double v) { edgeItemHeight_ = v; }

    // Keeps the titles and works out their hit areas with the frame's width
    // at this moment; on a screen lower than 568 points it halves the gap
    // first (each call). Later layout changes move the drawing only. Does not
    // redraw: hosts set the titles before the bar shows.
    void sectionsTitles(const std::vector<std::string>& titles);
    const std::vector<std::string>& titles() const { return arraySectionsTitles_; }
    // The index hit by a touch going down, or by a drag, at a point of the
    // bar; -1 for none.
    int32_t indexAtPoint(CGPoint p, bool moving) const;

    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;
    void touchesMoved(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;
    void draw(platform::graphics::Context& context, const CGRect& rect) override;

private:
    void p_report(const platform::uikit::TouchSet& touches, bool moving);

    std::weak_ptr<CVXEdgeListViewDelegate> delegate_;
    double edgeTop_ = 5;
    double edgeLeft_ = 18;
    double edgeSpace_ = 6;
    double edgeItemWidth_ = 20;
    double edgeItemHeight_ = 10;
    std::vector<std::string> arraySectionsTitles_;
    std::vector<CGRect> arrayItemRect_;
    std::vector<CGRect> arrayItemLine_;
};
