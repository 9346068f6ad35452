/*
 * Flattens the rows of several message histories into one list and shows them in a table. The
 * table asks the feed for counts, heights and cells; the feed looks rows up in the screen's list
 * and leaves measuring and building to the cell manager. A tapped voice comes back through the
 * feed, which changes the message, stores it and has the table draw again.
 */
#include "app/ChatCellsWalk.h"

#include "core/CorvexManager.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/CVXMessageHistor.h"
#include "platform/uikit/ImageView.h"
#include "ui/chat/CVXMessageCellManager.h"
#include "ui/chat/CVXPublicMessageDetailViewController.h"

using namespace platform::uikit;

// The table's source and the cells' delegate, as the chat screen is both.
struct CVXChatRowsScreen::Feed : TableViewDataSource, TableViewDelegate, CVXMessageCellDelegate {
    // A plain pointer, because the screen holds the feed in feed_ and a shared pointer back would
    // keep both alive for good.
    CVXChatRowsScreen* screen = nullptr;
    std::shared_ptr<CVXMessageCellManager> manager;

    int tableViewNumberOfRowsInSection(TableView&, int) override {
        return static_cast<int>(screen->messages_.size());
    }
    double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        // The row is not range-checked: it must come from the count given above, so each change of
        // messages_ needs a reloadData after it.
        return manager->cellHeightForMessage(*screen->messages_[static_cast<size_t>(ip.row)]);
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                  const IndexPath& ip) override {
        auto cell = manager->cellForMessage(screen->messages_[static_cast<size_t>(ip.row)], ip);
        if (auto* messageCell = dynamic_cast<CVXMessageCell*>(cell.get());
            messageCell && messageCell->answersSetDelegate()) {
            messageCell->setDelegate(std::shared_ptr<CVXMessageCellDelegate>(screen->feed_));
        }
        // The manager may return null; the table then gets an empty cell instead.
        return cell ? cell : std::make_shared<TableViewCell>();
    }
    bool answers(std::string_view operation) const override {
        return operation == kCVXPlayActionName || operation == kCVXDidClickArticleOperation;
    }
    // The chat screen stores a received voice as played once tapped.
    void CVXPlayAction(const std::shared_ptr<CVXMessage>& message) override {
        // Set before the store and the reload, so that both work with the new status.
        message->setStatus(kCVXMessageStatusPlayed);
        if (auto archiver = CorvexManager::sharedInstance()->messageArchiver()) {
            archiver->updateMessage(message);
        }
        // Only the table is reloaded: the status changes no row's place, so the histories need not
        // be read again.
        screen->table_->reloadData();
    }
    void messageCellDidClickArticleWithUrl(UITableViewCell&, const std::string& url) override {
        CVXOpenArticlePage(*screen, url, screen->chatTitle_);
    }
};

CVXChatRowsScreen::CVXChatRowsScreen(std::vector<std::shared_ptr<CVXMessageHistor>> histories,
                                     std::string title)
    : histories_(std::move(histories)), chatTitle_(std::move(title)) {}

void CVXChatRowsScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(chatTitle_);
    table_ = TableView::create(view()->bounds());
    table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto background = ImageView::create(table_->bounds());
    background->setImage(platform::graphics::Image::named("background"));
    table_->setBackgroundView(background);
    table_->setContentInset({64, 0, 0, 0});
    view()->addSubview(table_);
    feed_ = std::make_shared<Feed>();
    // Screen and manager are filled in before the table gets the feed, since its answers use both
    // without a null check.
    feed_->screen = this;
    feed_->manager = CVXMessageCellManager::managerForTableView(table_);
    table_->setDataSource(feed_);
    table_->setDelegate(feed_);
    reload();
}

// Rebuilds the list from nothing, so repeated calls add no duplicates. Histories of 3 and 2 rows
// become table rows 0 to 2 and 3 to 4.
void CVXChatRowsScreen::reload() {
    messages_.clear();
    for (const auto& history : histories_) {
        for (const auto& row : history->histories()) {
            messages_.push_back(row);
        }
    }
    // Before viewDidLoad there is no table: the list is filled all the same, and viewDidLoad calls
    // this again once the table stands.
    if (table_) {
        table_->reloadData();
    }
}
