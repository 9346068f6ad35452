// The edit menu: items (a title and an action name) shown near a target
// rectangle of a view; only the items the first responder's chain can
// perform show, and pressing one sends its action up that chain and hides
// the menu. Also the general pasteboard, whose text the desktop host links
// to the system clipboard. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

class Button;

struct MenuItem {
    std::string title;
    std::string action;
};

class MenuController {
public:
    static MenuController& sharedMenuController();

    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    // `rect` is in `view`'s coordinates; the view must stay alive while shown.
    void setTargetRect(const Rect& rect, View* view);
    bool isMenuVisible() const { return bar_ != nullptr; }
    void setMenuVisible(bool visible, bool animated = false);
    // The titles of the items on screen.
    std::vector<std::string> visibleTitles() const;
    // Presses a shown item; false when no such item shows.
    bool pressItemWithTitle(const std::string& title);

private:
    std::vector<MenuItem> items_;
    Rect target_;
    View* view_ = nullptr;
    std::vector<MenuItem> shown_;
    View::Ptr bar_;
};

// Where the pasteboard's text and picture live instead of memory (the
// desktop's clipboard): with a backend, what it holds is what the pasteboard
// holds, whoever put it there.
class PasteboardBackend {
public:
    virtual ~PasteboardBackend() = default;
    virtual std::optional<std::string> readString() = 0;
    virtual void writeString(const std::string& text) = 0;
    virtual std::shared_ptr<graphics::Image> readImage() = 0;
    virtual void writeImage(const graphics::Image& image) = 0;
};

class Pasteboard {
public:
    static Pasteboard& generalPasteboard();
    std::optional<std::string> string() const;
    void setString(std::string text);
    std::shared_ptr<graphics::Image> image() const;
    void setImage(std::shared_ptr<graphics::Image> image);
    // Counts the changes made through this pasteboard.
    uint64_t changeCount() const { return changes_; }
    void setBackend(std::shared_ptr<PasteboardBackend> backend) { backend_ = std::move(backend); }

private:
    std::optional<std::string> text_;
    std::shared_ptr<graphics::Image> image_;
    uint64_t changes_ = 0;
    std::shared_ptr<PasteboardBackend> backend_;
};

}  // namespace platform::uikit
