// The full-window search panel: a search field with a cancel button over a
// table of results in titled sections. The host gives the sections and does
// the matching through its data source, which the panel asks on its own
// serial queue ("queue.popview.search") half a second after the last
// keystroke. A search's results are built whole off the main queue and
// swapped in on it; results for a keyword that is no longer the field's text
// are dropped. The delegate hears which item was chosen; the panel then
// hides. It also hides on "note.hide.maskviews" and
// "note.hide.maskview.searchview". Main queue only, the data source aside.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/CVXDispatch.h"
#include "core/CVXGroupedArray.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKitNames.h"
#include "value/CVXValue.h"

// One result row. The host makes it; the panel only shows it and hands it back.
class CVXPopSearchViewItem {
public:
    std::shared_ptr<CVXObject> tagObject;
    std::string title;
    std::string subTitle;
    std::shared_ptr<UIImage> image;
    std::string imageURL;
};
using CVXPopSearchViewItemPtr = std::shared_ptr<const CVXPopSearchViewItem>;
using CVXPopSearchResults = CVXGroupedArray<std::string, CVXPopSearchViewItemPtr>;

class CVXPopSearchView;

// Asked on the panel's search queue, never on the main queue: answers must
// read only what is safe to read there.
class CVXPopSearchViewDataSource {
public:
    virtual ~CVXPopSearchViewDataSource() = default;
    virtual long numberOfSectionsInPopSearchView() = 0;
    // The section's title is its key: two sections of one title are merged.
    virtual std::string popSearchViewTitleForSection(long section) = 0;
    virtual std::vector<CVXPopSearchViewItemPtr> popSearchViewFilterWithKeyword(
        const std::string& keyword, long section) = 0;
};

class CVXPopSearchViewDelegate {
public:
    virtual ~CVXPopSearchViewDelegate() = default;
    // `section` is the result table's section, not the data source's.
    virtual void popSearchViewDidSelectItem(CVXPopSearchView& view,
                                            const CVXPopSearchViewItemPtr& item,
                                            size_t section) = 0;
};

class CVXPopSearchViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "pop.serach.view.cell";
    static constexpr double kRowHeight = 58;
    // The colour of the keyword in a title.
    static UIColor keywordColor() { return UIColor::rgba(0, 1, 228 / 255.0); }

    CVXPopSearchViewCell(platform::uikit::TableViewCellStyle style, std::string reuseIdentifier);
    void configureForItem(const CVXPopSearchViewItem& item, const std::string& filterKeyword);
    void setSelected(bool selected, bool animated) override;

    platform::uikit::URLImageView& avatarView() const { return *avatar_; }
    UILabel& titleLabel() const { return *title_; }
    UILabel& subTitleLabel() const { return *subTitle_; }

private:
    std::shared_ptr<platform::uikit::URLImageView> avatar_;
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UILabel> subTitle_;
};

class CVXPopSearchView : public UIView,
                         public platform::uikit::TableViewDataSource,
                         public platform::uikit::TableViewDelegate {
public:
    static constexpr double kSearchDelay = 0.5;
    static constexpr double kFadeDuration = 0.25;

    // Takes the key window's frame as its own.
    static std::shared_ptr<CVXPopSearchView> create();
    CVXPopSearchView();
    ~CVXPopSearchView() override;

    void setDelegate(std::weak_ptr<CVXPopSearchViewDelegate> d) { delegate_ = std::move(d); }
    void setDataSource(std::weak_ptr<CVXPopSearchViewDataSource> d) { dataSource_ = std::move(d); }
    // The field's placeholder.
    void setReminder(const std::string& text);
    void show();
    void hide();

    UITextField& searchTextField() const { return *searchTextField_; }
    UITableView& resultTableView() const { return *resultTableView_; }
    UIButton& cancelButton() const { return *cancelButton_; }
    bool isShowingResults() const { return resultTableView_->superview() == this; }
    const std::string& filterKeyword() const { return filterKeyword_; }
    const CVXPopSearchResults& filteredObjects() const { return *filteredObjects_; }

    int numberOfSectionsInTableView(UITableView&) override;
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView&, const platform::uikit::IndexPath&) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;
    void scrollViewWillBeginDragging(platform::uikit::ScrollView&) override;

private:
    struct SearchState;
    void p_build();
    void p_textChanged();
    void p_searchStep(const std::string& text);
    void p_startSearch(const std::string& keyword);
    void p_resetSearch();

    std::weak_ptr<CVXPopSearchViewDelegate> delegate_;
    std::weak_ptr<CVXPopSearchViewDataSource> dataSource_;
    std::shared_ptr<UIImageView> backgroundImageView_;
    std::shared_ptr<UIImageView> searchBar_;
    std::shared_ptr<UITextField> searchTextField_;
    std::shared_ptr<UIButton> cancelButton_;
    std::shared_ptr<UITableView> resultTableView_;
    const void* queueTag = &queueTag;
    CVXQueue searchQueue_;
    // Keystrokes whose delayed search step has not come yet.
    std::atomic<int32_t> pendingSearchRequest_{0};
    std::string filterKeyword_;
    std::shared_ptr<const CVXPopSearchResults> filteredObjects_;
    // The search queue's: the order in which sections first had results.
    std::shared_ptr<SearchState> searchState_;
    long reportedSections_ = 0;
    platform::foundation::ObserverSet observers_;
};
