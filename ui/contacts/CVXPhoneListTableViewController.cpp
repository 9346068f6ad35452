/*
 * Matches the device's address book against the registered users and lists the hits, each with an
 * add button. Loading the view starts one chain: ask for access, turn the cards into records, let
 * the user manager match them, drop the own entries and hand the rest to showMatches on the main
 * queue. The rows index into bookList_, which is replaced as a whole. The add button opens the
 * check form through a segue, while a tap on the row opens the user's details. Users already asked
 * are kept in asked_, from which rows take their button title.
 */
#include "ui/contacts/CVXPhoneListTableViewController.h"

#include <algorithm>

#include "core/CorvexManager.h"
#include "modules/users/CVXUser.h"
#include "modules/users/CVXUserManager.h"
#include "platform/dispatch/Queue.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"

using platform::uikit::ControlStateDisabled;
using platform::uikit::ControlStateNormal;
using platform::uikit::IndexPath;

namespace {
// Used both when a row is configured and when addFriendState changes one on screen, so the two
// ways show the same text.
constexpr const char* kAskedTitle = "等待确认";
constexpr const char* kAddTitle = "添加";

// The key for asked_, used both to store an asked user and to look one up; the two must stay the
// same.
std::string identifierOf(const CVXUser& user) {
    return user.target().identifier().value_or("");
}
}  // namespace

// Keeps the order of the cards but leaves out those without a phone, so the result can be shorter
// than the input and its indexes don't match those of people.
std::vector<std::shared_ptr<CVXPhoneRecord>> CVXPhoneRecordsFromPeople(
    const std::vector<platform::device::AddressBookPerson>& people) {
    std::vector<std::shared_ptr<CVXPhoneRecord>> records;
    records.reserve(people.size());
    for (const auto& person : people) {
        if (person.phones.empty()) {
            continue;
        }
        std::string name = person.compositeName;
        // The composite name wins. Only when it is empty is one built from the parts: first name
        // "Li" and last name "Wei" give "Li Wei".
        if (name.empty()) {
            name = person.firstName;
            if (!person.lastName.empty()) {
                name += " " + person.lastName;
            }
        }
        std::vector<std::string> phones;
        phones.reserve(person.phones.size());
        for (const auto& phone : person.phones) {
            std::string number;
            number.reserve(phone.size());
            // Only hyphens are removed: "555-01-23" becomes "5550123", while "+1 555-0123" becomes
            // "+1 5550123" with its plus sign and space kept.
            std::copy_if(phone.begin(), phone.end(), std::back_inserter(number),
                         [](char c) { return c != '-'; });
            phones.push_back(std::move(number));
        }
        records.push_back(std::make_shared<CVXPhoneRecord>(std::move(name), std::move(phones)));
    }
    return records;
}

std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> CVXWithoutOwnEntries(
    std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> items) {
    // Every card with the own number goes: nobody asks himself.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const auto& item) {
                                   // Items that are null or have no user go as well. Row selection
                                   // relies on this, since it reads the item's user without a
                                   // check.
                                   return !item || !item->user() || item->user()->isMe();
                               }),
                items.end());
    return items;
}

// ---- Cell ----

CVXPhoneListTableViewCell::CVXPhoneListTableViewCell(platform::uikit::TableViewCellStyle style,
                                                     std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clearColor());
    const double w = UIScreen::mainScreen().bounds().size.width;
    // The label ends at w - 110, ten points before the button. On a screen 375 wide it runs from
    // 20 to 265 and the button from 275 to 359.
    titleLabel = UILabel::create({20, 0, w - 20 - 110, kRowHeight});
    titleLabel->setFont(UIFont::systemFontOfSize(16));
    titleLabel->setTextColor(UIColor::whiteColor());
    titleLabel->setNumberOfLines(1);
    addButton = UIButton::buttonWithType(UIButtonType::Custom);
    // addFriendState finds the button by this tag, through the general cell type.
    addButton->setTag(kAddButtonTag);
    addButton->setFrame({w - 100, (kRowHeight - 30) / 2, 84, 30});
    addButton->layer().setCornerRadius(15);
    addButton->layer().setMasksToBounds(true);
    addButton->layer().setBorderWidth(1);
    addButton->layer().setBorderColor(UIColor::whiteColor());
    addButton->setTitle(kAddTitle, ControlStateNormal);
    addButton->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    addButton->setTitleColor(UIColor::white(1, 0.4), ControlStateDisabled);
    addButton->titleLabel().setFont(UIFont::systemFontOfSize(14));
    addButton->addHandler([this](UIControl&, uint32_t) { addFriendButtonAction(); },
                          platform::uikit::ControlEventTouchUpInside);
    contentView().addSubview(titleLabel);
    contentView().addSubview(addButton);
}

// An asked user changes only the title. The button goes off for a friend or a missing user, so
// someone already asked can still be tapped and the form opened again. A null item leaves the
// reused cell as it was, including its user_.
void CVXPhoneListTableViewCell::configureForObject(
    const std::shared_ptr<CVXPhoneMatchResultItem>& item, bool asked) {
    if (!item) {
        return;
    }
    // Kept for the tap, which hands over this user rather than a row number, so it doesn't depend
    // on the list staying the same.
    user_ = item->user();
    titleLabel->setText(item->record() ? item->record()->name() : "");
    addButton->setEnabled(user_ && !user_->isFriend());
    addButton->setTitle(asked ? kAskedTitle : kAddTitle, ControlStateNormal);
}

void CVXPhoneListTableViewCell::addFriendButtonAction() {
    if (auto delegate = delegate_.lock(); delegate && user_) {
        delegate->phoneListUser(user_);
    }
}

// ---- Screen ----

CVXPhoneListTableViewController::CVXPhoneListTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

void CVXPhoneListTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    setTitle("通讯录好友");
    auto& table = tableView();
    CVXSetUpContactTable(table);
    const double w = UIScreen::mainScreen().bounds().size.width;
    auto line = UIView::create({17, 64, w - 34, 1});
    line->setBackgroundColor(UIColor::white(1, 0.3));
    // The line hangs on the background view, so it stays in place while the rows scroll. That view
    // must exist by now, so the table's set-up has to come first.
    table.backgroundView()->addSubview(line);
    table.setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    table.registerClassForCellReuseIdentifier<CVXPhoneListTableViewCell>(
        CVXPhoneListTableViewCell::kReuseIdentifier);
    auto manager = CorvexManager::sharedInstance();
    // Must be set before p_readAndMatch, which copies the pointer into its callback.
    userManager_ = manager ? manager->userManager() : nullptr;
    p_readAndMatch();
}

void CVXPhoneListTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

// Every early exit below calls finish with an empty list, so the table is reloaded and the
// progress view taken down even when access is refused or there is nothing to match. A new exit
// has to do the same, or the progress view would stay.
void CVXPhoneListTableViewController::p_readAndMatch() {
    progress_ = c_progressShowView(tableView(), true);
    std::weak_ptr<CVXPhoneListTableViewController> weak =
        std::static_pointer_cast<CVXPhoneListTableViewController>(shared_from_this());
    auto finish = [weak](std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> items) {
        // On the module queue: the own entries are dropped here, off main.
        auto shown = CVXWithoutOwnEntries(std::move(items));
        // The lambda is mutable so that the captured list can be moved on into showMatches; in a
        // plain lambda it would be const and be copied.
        platform::dispatch::mainQueue()->async([weak, shown = std::move(shown)]() mutable {
            if (auto self = weak.lock()) {
                self->showMatches(std::move(shown));
            }
        });
    };
    // Access is asked and the cards read off the main queue; nothing is read
    // or sent unless the person allowed it.
    platform::device::AddressBook().requestAccess([users = userManager_, finish](bool granted) {
        if (!granted || !users) {
            return finish({});
        }
        auto records = CVXPhoneRecordsFromPeople(platform::device::AddressBook().people());
        // With no card that has a phone, the matching request is skipped altogether.
        if (records.empty()) {
            return finish({});
        }
        users->matchUsersUsingPhoneRecords(std::move(records), finish);
    });
}

void CVXPhoneListTableViewController::showMatches(
    std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> items) {
    // The new list is put in place before the reload, which asks for the row count and cells from
    // it. It is const, so a changed result means a new list, not an edit of this one.
    bookList_ = std::make_shared<const std::vector<std::shared_ptr<CVXPhoneMatchResultItem>>>(
        std::move(items));
    tableView().reloadData();
    if (progress_) {
        progress_->removeFromSuperview();
        progress_ = nullptr;
    }
}

int CVXPhoneListTableViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    // bookList_ is null until the first result arrives; the table then shows no rows, as it does
    // for an empty result.
    return bookList_ ? int(bookList_->size()) : 0;
}

std::shared_ptr<UITableViewCell> CVXPhoneListTableViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CVXPhoneListTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXPhoneListTableViewCell::kReuseIdentifier));
    if (!cell || !bookList_ || ip.row < 0 || size_t(ip.row) >= bookList_->size()) {
        return cell;
    }
    const auto& item = (*bookList_)[size_t(ip.row)];
    // Looked up each time a row is configured, so a row that was off screen when its user was
    // asked shows the waiting title once it scrolls in.
    bool asked = item && item->user() && asked_.count(identifierOf(*item->user())) > 0;
    cell->setDelegate(
        std::static_pointer_cast<CVXPhoneListTableViewController>(shared_from_this()));
    cell->configureForObject(item, asked);
    return cell;
}

void CVXPhoneListTableViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                       const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (!bookList_ || ip.row < 0 || size_t(ip.row) >= bookList_->size()) {
        return;
    }
    CVXFriendDetailTableViewController::source(*this, CVXFriendDetailItemTypeUser,
                                               (*bookList_)[size_t(ip.row)]->user());
}

void CVXPhoneListTableViewController::phoneListUser(const std::shared_ptr<CVXUser>& user) {
    // The any holds a shared_ptr to CVXUser, which prepareForSegue must name exactly to get it out
    // again.
    performSegueWithIdentifier(kCheckFriendSegue, std::any(user));
}

void CVXPhoneListTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                      UIResponder*) {
    if (segue.identifier() != kCheckFriendSegue) {
        return;
    }
    auto form =
        std::dynamic_pointer_cast<CVXCheckFriendsViewController>(segue.destinationViewController());
    const auto* user = std::any_cast<std::shared_ptr<CVXUser>>(&segue.senderObject());
    if (!form || !user) {
        return;
    }
    // This screen becomes the form's delegate before the form is shown, and the user is the one
    // whose button was tapped.
    form->setDelegate(
        std::static_pointer_cast<CVXPhoneListTableViewController>(shared_from_this()));
    form->setUser(*user);
    form->setBackDeep(2);
}

void CVXPhoneListTableViewController::addFriendState(const std::shared_ptr<CVXUser>& user) {
    if (!user || !bookList_) {
        return;
    }
    // Recorded before the search, so the mark is kept even if the user's row has no cell at the
    // moment.
    asked_.insert(identifierOf(*user));
    for (size_t row = 0; row < bookList_->size(); ++row) {
        const auto& item = (*bookList_)[row];
        // Compares the users themselves, not the pointers, so another object for the same user
        // still finds the row.
        if (item && item->user() && *item->user() == *user) {
            // Only a row on screen has a cell; the others are marked when
            // they are configured.
            if (auto cell = tableView().cellForRowAtIndexPath(IndexPath::forRow(int(row), 0))) {
                if (auto* button = dynamic_cast<UIButton*>(
                        cell->viewWithTag(CVXPhoneListTableViewCell::kAddButtonTag))) {
                    // Changes only the title, as configureForObject does for an asked user, so a
                    // later reload leaves the row looking the same.
                    button->setTitle(kAskedTitle, ControlStateNormal);
                }
            }
            return;
        }
    }
}

void CVXPhoneListTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
