// The chat's message table: its rows come from the message cell factory; it
// scrolls to the newest row, keeps the rows in view still while older rows
// are put in above them (between beginOffsetFixed and endOffsetFixed), and
// passes its touches on to a touch delegate after handling them itself.
// Main queue only; the touch delegate is held weakly.
#pragma once

#include <memory>
#include <string_view>

#include "platform/uikit/UIKitNames.h"
#include "ui/chat/CVXMessageCellManager.h"

class CVXMessageHistoryTableView;

// Every operation is optional: the table calls one only when `answers` names
// it ("tableView:touchesBegan:withEvent:", "tableView:touchesMoved:withEvent:",
// "tableView:touchesEnded:withEvent:", "tableView:touchesCancelled:withEvent:").
class CVXTableViewTouchDelegate {
public:
    virtual ~CVXTableViewTouchDelegate() = default;
    virtual bool answers(std::string_view operation) const = 0;
    virtual void tableViewTouchesBegan(CVXMessageHistoryTableView&,
                                       const platform::uikit::TouchSet&, const UIEvent&) {}
    virtual void tableViewTouchesMoved(CVXMessageHistoryTableView&,
                                       const platform::uikit::TouchSet&, const UIEvent&) {}
    virtual void tableViewTouchesEnded(CVXMessageHistoryTableView&,
                                       const platform::uikit::TouchSet&, const UIEvent&) {}
    virtual void tableViewTouchesCancelled(CVXMessageHistoryTableView&,
                                           const platform::uikit::TouchSet&, const UIEvent&) {}
};

class CVXMessageHistoryTableView : public UITableView {
public:
    // A table with its cell manager.
    static std::shared_ptr<CVXMessageHistoryTableView> create(const CGRect& frame);
    explicit CVXMessageHistoryTableView(const CGRect& frame);

    const std::shared_ptr<CVXMessageCellManager>& cellManager() const { return cellManager_; }
    void setTouchDelegate(std::weak_ptr<CVXTableViewTouchDelegate> d) {
        touchDelegate_ = std::move(d);
    }
    std::shared_ptr<CVXTableViewTouchDelegate> touchDelegate() const {
        return touchDelegate_.lock();
    }

    // The last row of section 0 at the bottom of the view; nothing without rows.
    void scrollToBottomWithAnimate(bool animated);
    void beginOffsetFixed() { isOffsetFixed_ = true; }
    void endOffsetFixed() { isOffsetFixed_ = false; }
    bool isOffsetFixed() const { return isOffsetFixed_; }

    // While the offset is fixed, a content that grows moves the offset down
    // by the growth, so that the rows in view stay where they are.
    void setContentSize(CGSize size) override;

    void touchesBegan(const platform::uikit::TouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const platform::uikit::TouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const platform::uikit::TouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const platform::uikit::TouchSet& touches, const UIEvent& event) override;

private:
    std::shared_ptr<CVXMessageCellManager> cellManager_;
    std::weak_ptr<CVXTableViewTouchDelegate> touchDelegate_;
    bool isOffsetFixed_ = false;
};
