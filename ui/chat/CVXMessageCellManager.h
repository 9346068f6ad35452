// The chat table's cells: a message's row is chosen by its kind, then by its
// content kind (chat messages) or notification kind (notifications), from
// maps that the cell classes fill from static registrars in their own files;
// the row height comes from the cell class, so no cell is made to measure.
// A kind without a cell gets no cell and a height of 0. Main queue only; the
// maps are filled before main runs and only read afterwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/CVXMessage.h"
#include "platform/uikit/UIKitNames.h"

// What a cell sends to the chat screen. Every operation is optional: a cell
// calls one only when `answers` names it ("messageCell:didClickAvatarForUserIdentifier:",
// "messageCell:didClickArticleWithUrl:", "CVXResendAction:", "CVXPlayAction:").
class CVXMessageCellDelegate {
public:
    virtual ~CVXMessageCellDelegate() = default;
    virtual bool answers(std::string_view operation) const = 0;
    virtual void messageCellDidClickAvatarForUserIdentifier(UITableViewCell&, const std::string&) {}
    virtual void messageCellDidClickArticleWithUrl(UITableViewCell&, const std::string&) {}
    virtual void CVXResendAction(const std::shared_ptr<CVXMessage>&) {}
    virtual void CVXPlayAction(const std::shared_ptr<CVXMessage>&) {}
};

inline constexpr const char* kCVXDidClickAvatarOperation =
    "messageCell:didClickAvatarForUserIdentifier:";
inline constexpr const char* kCVXDidClickArticleOperation = "messageCell:didClickArticleWithUrl:";
inline constexpr const char* kCVXResendActionName = "CVXResendAction:";
inline constexpr const char* kCVXPlayActionName = "CVXPlayAction:";
inline constexpr const char* kCVXCopyActionName = "CVXCopyAction:";

// Every cell the factory hands out. A cell that keeps a delegate says so.
class CVXMessageCell {
public:
    virtual ~CVXMessageCell() = default;
    virtual void configureWithMessage(const std::shared_ptr<CVXMessage>& message,
                                      UITableView& tableView, const NSIndexPath& indexPath) = 0;
    virtual bool answersSetDelegate() const { return false; }
    virtual void setDelegate(std::weak_ptr<CVXMessageCellDelegate>) {}
};

// A cell class as the maps hold it: its registered name, its class
// operations and how to make one.
struct CVXMessageCellClass {
    std::string name;
    std::function<std::string()> reuseIdentifier;
    std::function<double(const CVXMessage&)> heightWithMessage;
    std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)> make;
};

template <class Cell>
CVXMessageCellClass CVXMessageCellClassOf() {
    return {Cell::kClassName, [] { return Cell::reuseIdentifier(); },
            [](const CVXMessage& message) { return Cell::heightWithMessage(message); },
            [](const std::string& reuseIdentifier) -> std::shared_ptr<UITableViewCell> {
                return std::make_shared<Cell>(UITableViewCellStyle::Default, reuseIdentifier);
            }};
}

class CVXMessageCellProvider {
public:
    virtual ~CVXMessageCellProvider() = default;
    // Registers every cell class of the provider's map under its reuse identifier.
    virtual void registerClassForTableView(UITableView& tableView) = 0;
    virtual double heightForMessage(const CVXMessage& message) = 0;
    // A free or new cell of the message's class, not configured; null when
    // the message's kind has no cell.
    virtual std::shared_ptr<UITableViewCell> cellForMessage(const CVXMessage& message,
                                                            UITableView& tableView) = 0;
};

// The two providers differ only in the kind they read and the map they use.
class CVXClassMapCellProvider : public CVXMessageCellProvider {
public:
    void registerClassForTableView(UITableView& tableView) override;
    double heightForMessage(const CVXMessage& message) override;
    std::shared_ptr<UITableViewCell> cellForMessage(const CVXMessage& message,
                                                    UITableView& tableView) override;

protected:
    virtual const std::map<CVXFourCC, CVXMessageCellClass>& classMap() const = 0;
    // The key of the message in the map; 0 when the message is not of the provider's kind.
    virtual CVXFourCC keyForMessage(const CVXMessage& message) const = 0;

private:
    const CVXMessageCellClass* p_classForMessage(const CVXMessage& message) const;
};

// Chat messages, by the kind of their content.
class CVXChatCellProvider : public CVXClassMapCellProvider {
public:
    static std::map<CVXFourCC, CVXMessageCellClass>& contentCellClassMap();

protected:
    const std::map<CVXFourCC, CVXMessageCellClass>& classMap() const override {
        return contentCellClassMap();
    }
    CVXFourCC keyForMessage(const CVXMessage& message) const override;
};

// Notifications, by their notification kind.
class CVXNotificationCellProvider : public CVXClassMapCellProvider {
public:
    static std::map<CVXFourCC, CVXMessageCellClass>& notifyCellClassMap();

protected:
    const std::map<CVXFourCC, CVXMessageCellClass>& classMap() const override {
        return notifyCellClassMap();
    }
    CVXFourCC keyForMessage(const CVXMessage& message) const override;
};

// Puts a cell class into a map from a static object of the class's own file.
struct CVXMessageCellRegistrar {
    enum class Map { Content, Notification };
    CVXMessageCellRegistrar(Map map, CVXFourCC kind, CVXMessageCellClass cellClass);
};

class CVXMessageCellManager {
public:
    static std::shared_ptr<CVXMessageCellManager> managerForTableView(
        const std::shared_ptr<UITableView>& tableView);
    // Registers every provider's cell classes with the table.
    explicit CVXMessageCellManager(const std::shared_ptr<UITableView>& tableView);

    // The configured cell of the message's row; null for a kind without a cell.
    std::shared_ptr<UITableViewCell> cellForMessage(const std::shared_ptr<CVXMessage>& message,
                                                    const NSIndexPath& indexPath);
    double cellHeightForMessage(const CVXMessage& message) const;

    // Message kind to provider: one provider of each class for the process.
    static const std::map<CVXFourCC, std::shared_ptr<CVXMessageCellProvider>>&
    messageTypeProviderMap();

private:
    std::weak_ptr<UITableView> tableView_;
};
