/*
 * Resolves a message to a cell or a row height in two lookups: the manager finds a provider by
 * message type, and the provider finds a cell class by its own key. The class maps are shared by
 * the whole process and are filled through CVXMessageCellRegistrar; they must be full before a
 * manager is built, because the constructor registers with the table just what the maps hold then.
 * Cells are dequeued by the provider and configured by the manager.
 */
#include "ui/chat/CVXMessageCellManager.h"

void CVXClassMapCellProvider::registerClassForTableView(UITableView& tableView) {
    for (const auto& [kind, cellClass] : classMap()) {
        tableView.registerCellFactory(cellClass.reuseIdentifier(), cellClass.make);
    }
}

// The pointer goes into a map that lives as long as the process, and std::map entries do not move
// when others are inserted.
const CVXMessageCellClass* CVXClassMapCellProvider::p_classForMessage(
    const CVXMessage& message) const {
    const auto& map = classMap();
    auto found = map.find(keyForMessage(message));
    return found == map.end() ? nullptr : &found->second;
}

double CVXClassMapCellProvider::heightForMessage(const CVXMessage& message) {
    const auto* cellClass = p_classForMessage(message);
    return cellClass ? cellClass->heightWithMessage(message) : 0;
}

std::shared_ptr<UITableViewCell> CVXClassMapCellProvider::cellForMessage(const CVXMessage& message,
                                                                         UITableView& tableView) {
    const auto* cellClass = p_classForMessage(message);
    if (!cellClass) {
        return nullptr;
    }
    return tableView.dequeueReusableCellWithIdentifier(cellClass->reuseIdentifier());
}

// The map is made on the first call, so a registrar in another file can fill it whatever the order
// in which static objects are constructed.
std::map<CVXFourCC, CVXMessageCellClass>& CVXChatCellProvider::contentCellClassMap() {
    static std::map<CVXFourCC, CVXMessageCellClass> map;
    return map;
}

CVXFourCC CVXChatCellProvider::keyForMessage(const CVXMessage& message) const {
    const auto* chat = dynamic_cast<const CVXChatMessage*>(&message);
    return chat ? chat->content()->type() : 0;
}

std::map<CVXFourCC, CVXMessageCellClass>& CVXNotificationCellProvider::notifyCellClassMap() {
    static std::map<CVXFourCC, CVXMessageCellClass> map;
    return map;
}

CVXFourCC CVXNotificationCellProvider::keyForMessage(const CVXMessage& message) const {
    const auto* notice = dynamic_cast<const CVXNotificationMessage*>(&message);
    return notice ? notice->notificationType() : 0;
}

CVXMessageCellRegistrar::CVXMessageCellRegistrar(Map map, CVXFourCC kind,
                                                 CVXMessageCellClass cellClass) {
    auto& target = map == Map::Content ? CVXChatCellProvider::contentCellClassMap()
                                       : CVXNotificationCellProvider::notifyCellClassMap();
    // A second registration of a kind replaces the first.
    target.insert_or_assign(kind, std::move(cellClass));
}

const std::map<CVXFourCC, std::shared_ptr<CVXMessageCellProvider>>&
CVXMessageCellManager::messageTypeProviderMap() {
    static const std::map<CVXFourCC, std::shared_ptr<CVXMessageCellProvider>> map{
        {kCVXMessageTypeChat, std::make_shared<CVXChatCellProvider>()},
        {kCVXMessageTypeNotification, std::make_shared<CVXNotificationCellProvider>()}};
    return map;
}

std::shared_ptr<CVXMessageCellManager> CVXMessageCellManager::managerForTableView(
    const std::shared_ptr<UITableView>& tableView) {
    return std::make_shared<CVXMessageCellManager>(tableView);
}

CVXMessageCellManager::CVXMessageCellManager(const std::shared_ptr<UITableView>& tableView)
    : tableView_(tableView) {
    // A manager without a table still answers heights, which need no table, but cellForMessage
    // gives null.
    if (!tableView) {
        return;
    }
    for (const auto& [kind, provider] : messageTypeProviderMap()) {
        provider->registerClassForTableView(*tableView);
    }
}

std::shared_ptr<UITableViewCell> CVXMessageCellManager::cellForMessage(
    const std::shared_ptr<CVXMessage>& message, const NSIndexPath& indexPath) {
    // The reference is weak because the history table owns its manager; a strong one would keep
    // both alive forever.
    auto tableView = tableView_.lock();
    if (!message || !tableView) {
        return nullptr;
    }
    const auto& providers = messageTypeProviderMap();
    auto provider = providers.find(message->type());
    if (provider == providers.end()) {
        return nullptr;
    }
    auto cell = provider->second->cellForMessage(*message, *tableView);
    // The cast also gives null for a null cell, so one check covers both a kind without a class
    // and a cell that cannot be configured.
    auto* messageCell = dynamic_cast<CVXMessageCell*>(cell.get());
    if (!messageCell) {
        return nullptr;
    }
    // Done on every request, since a reused cell may still show another message.
    messageCell->configureWithMessage(message, *tableView, indexPath);
    return cell;
}

double CVXMessageCellManager::cellHeightForMessage(const CVXMessage& message) const {
    const auto& providers = messageTypeProviderMap();
    auto provider = providers.find(message.type());
    return provider == providers.end() ? 0 : provider->second->heightForMessage(message);
}
