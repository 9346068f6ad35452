// The run's stand-in for the chat screen until it is built: a screen that
// shows a conversation's rows through the chat's row factory, as the chat
// screen will (pictures, voice, notices, time rows), plays a tapped voice and
// marks it played, and opens an article's page. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXMessage.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class CVXMessageCellManager;
class CVXMessageHistor;

class CVXChatRowsScreen : public platform::uikit::ViewController {
public:
    // The histories' rows, one after the other; the title is the chat's.
    CVXChatRowsScreen(std::vector<std::shared_ptr<CVXMessageHistor>> histories, std::string title);
    void viewDidLoad() override;

    const std::shared_ptr<platform::uikit::TableView>& tableView() const { return table_; }
    const std::vector<std::shared_ptr<CVXMessage>>& messages() const { return messages_; }
    // Reads the histories again and reloads the table.
    void reload();

private:
    struct Feed;
    std::vector<std::shared_ptr<CVXMessageHistor>> histories_;
    std::string chatTitle_;
    std::vector<std::shared_ptr<CVXMessage>> messages_;
    std::shared_ptr<platform::uikit::TableView> table_;
    std::shared_ptr<Feed> feed_;
};
