// The phone-book friend finder: once the person allowed it, reads the
// address book's names and numbers off the main queue, asks the user module
// which passengers hold those numbers and lists each matched card with a
// button to ask that passenger (disabled for friends, marked "等待确认" once
// asked; the mark stays while the screen lives). Nothing is read or sent
// without the person's leave. Main queue only, but for the reading.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CVXPhoneRecord.h"
#include "platform/device/AddressBook.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXCheckFriendsViewController.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"

class CVXUser;
class CVXUserManager;

// The address book's people as records: the composite name, else first and
// last name; every "-" taken out of the numbers; people without a number
// left out.
std::vector<std::shared_ptr<CVXPhoneRecord>> CVXPhoneRecordsFromPeople(
    const std::vector<platform::device::AddressBookPerson>& people);
// The matches without any entry of the own account.
std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> CVXWithoutOwnEntries(
    std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> items);

class CVXPhoneListTableViewCellDelegate {
public:
    virtual ~CVXPhoneListTableViewCellDelegate() = default;
    virtual void phoneListUser(const std::shared_ptr<CVXUser>& user) = 0;
};

class CVXPhoneListTableViewCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXPhoneListTableViewCell";
    static constexpr int64_t kAddButtonTag = 200;
    static constexpr double kRowHeight = 56;

    CVXPhoneListTableViewCell(platform::uikit::TableViewCellStyle style, std::string reuseId);

    void setDelegate(std::weak_ptr<CVXPhoneListTableViewCellDelegate> d) {
        delegate_ = std::move(d);
    }
    void configureForObject(const std::shared_ptr<CVXPhoneMatchResultItem>& item, bool asked);
    void addFriendButtonAction();
    const std::shared_ptr<CVXUser>& user() const { return user_; }

    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UIButton> addButton;

private:
    std::shared_ptr<CVXUser> user_;
    std::weak_ptr<CVXPhoneListTableViewCellDelegate> delegate_;
};

class CVXPhoneListTableViewController : public CVXTableViewController,
                                        public CVXPhoneListTableViewCellDelegate,
                                        public CVXCheckFriendsViewControllerDeleagate {
public:
    static constexpr const char* kCheckFriendSegue = "BookListSegueToCheckFriend";

    CVXPhoneListTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;
    void backAction();

    // Null until the match has answered.
    const std::shared_ptr<const std::vector<std::shared_ptr<CVXPhoneMatchResultItem>>>& bookList()
        const {
        return bookList_;
    }

    int numberOfSectionsInTableView(UITableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& table, const platform::uikit::IndexPath& ip) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override {
        return CVXPhoneListTableViewCell::kRowHeight;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView& table,
                                          const platform::uikit::IndexPath& ip) override;

    // Installs the match's answer (the own entries already dropped) and
    // shows it. Main queue.
    void showMatches(std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> items);

    void phoneListUser(const std::shared_ptr<CVXUser>& user) override;
    void addFriendState(const std::shared_ptr<CVXUser>& user) override;

private:
    void p_readAndMatch();

    std::shared_ptr<CVXUserManager> userManager_;
    std::shared_ptr<const std::vector<std::shared_ptr<CVXPhoneMatchResultItem>>> bookList_;
    std::set<std::string> asked_;
    CVXProgressPtr progress_;
};
