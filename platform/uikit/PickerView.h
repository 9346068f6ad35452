// A picker of rows in one or more components (wheels): rows come from the data
// source, titles or views from the delegate (a row's view may be a reused one
// handed back to the delegate), the selected row sits in the middle. Selecting
// a row in code tells nobody; a person's (or the harness's) selection tells
// the delegate. A finger turns a column: a drag moves its rows and settles
// on the row nearest the middle, a tap on a row above or below the middle
// brings it there; either tells the delegate when the row changed. Main
// queue only; data source and delegate are held weakly.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform::uikit {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView& picker) = 0;
    virtual int pickerViewNumberOfRowsInComponent(PickerView& picker, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> pickerViewTitleForRow(PickerView&, int, int) {
        return std::nullopt;
    }
    // The view for a row; `reusingView` is one the picker no longer shows (or null).
    virtual std::shared_ptr<View> pickerViewViewForRow(PickerView&, int, int,
                                                       std::shared_ptr<View>) {
        return nullptr;
    }
    virtual void pickerViewDidSelectRow(PickerView&, int, int) {}
    // Negative: the components share the width equally.
    virtual double pickerViewWidthForComponent(PickerView&, int) { return -1; }
    virtual double pickerViewRowHeightForComponent(PickerView&, int) {
        return PickerView_kRowHeight;
    }
    static constexpr double PickerView_kRowHeight = 32;
};

class PickerView : public View {
public:
    static std::shared_ptr<PickerView> create(const Rect& frame = {0, 0, 320, 216}) {
        return std::make_shared<PickerView>(frame);
    }
    explicit PickerView(const Rect& frame = {0, 0, 320, 216});

    void setDataSource(std::weak_ptr<PickerViewDataSource> d);
    void setDelegate(std::weak_ptr<PickerViewDelegate> d);
    bool showsSelectionIndicator() const { return indicator_; }
    void setShowsSelectionIndicator(bool s) {
        indicator_ = s;
        setNeedsDisplay();
    }

    int numberOfComponents() const;
    int numberOfRowsInComponent(int component) const;
    Size rowSizeForComponent(int component) const;
    void reloadAllComponents();
    void reloadComponent(int component);
    // Clamped to the rows there are; the delegate is not told.
    void selectRow(int row, int component, bool animated = false);
    // -1 when the component has no rows.
    int selectedRowInComponent(int component) const;
    // The view shown for a row, or null when the row is not on screen.
    std::shared_ptr<View> viewForRow(int row, int component);
    // A selection made by a person: selects and tells the delegate.
    void userSelectRow(int row, int component);

    void layoutSubviews() override;
    void draw(graphics::Context& context, const Rect& rect) override;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    Rect componentRect(int component) const;
    int componentAt(double x) const;
    // A finger on a column: where it went down, the row then in the middle,
    // and how far the rows are drawn off their rest.
    struct Turn {
        int component = -1;
        double startY = 0;
        int startRow = 0;
        bool moved = false;
        double shift = 0;
    };
    Turn turn_;
    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    bool indicator_ = false;
    std::map<int, int> selected_;
    // Shown row views per component, by row.
    std::map<int, std::map<int, std::shared_ptr<View>>> shown_;
};

}  // namespace platform::uikit
