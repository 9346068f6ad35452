// What screens call on themselves: one-call alerts whose buttons run blocks,
// progress overlays and short toasts over a view or the key window, scenes
// instantiated and pushed or presented, the topmost presented screen, lookups
// in the navigation stack, and the look of every navigation bar. Main queue
// only (a toast's work block excepted).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/ViewController.h"

// The kinds of helper alerts, kept in the alert's tag.
enum CVXAlertTag : int64_t {
    CVXAlertTagAlert = 100,
    CVXAlertTagAsk = 101,
    CVXAlertTagConfirm = 102,
    CVXAlertTagTextField = 103,
    CVXAlertTagTitled = 104,
};

// An alert shown by the helpers: it keeps the blocks its buttons run until
// one of them has run.
class CVXBlockAlertView : public platform::uikit::AlertView {
public:
    using Block = std::function<void()>;
    using TextBlock = std::function<void(const std::string&)>;
    void setBlock(const std::string& key, Block block);
    void setTextBlock(TextBlock block) { textBlock_ = std::move(block); }
    bool hasBlock(const std::string& key) const;
    // Runs the block kept under `key` and drops the pair it belongs to;
    // false when there is none.
    bool runBlock(const std::string& key);
    bool runTextBlock(const std::string& text);

private:
    void dropPairOf(const std::string& key);
    std::map<std::string, Block> blocks_;
    TextBlock textBlock_;
};

// Alerts. The first button is the cancel button (index 0), the second the other.
void c_showAlertWithMessage(platform::uikit::ViewController& self, const std::string& message);
void c_showAlertWithMessage(platform::uikit::ViewController& self, const std::string& message,
                            std::function<void()> block);
void c_showAskWithMessage(platform::uikit::ViewController& self, const std::string& message,
                          std::function<void()> yesBlock, std::function<void()> noBlock);
void c_showConfirmWithMessage(platform::uikit::ViewController& self, const std::string& message,
                              std::function<void()> okBlock, std::function<void()> cancelBlock);
void c_showTestFieldWithMessage(platform::uikit::ViewController& self, const std::string& message,
                                std::function<void(const std::string&)> okBlock,
                                std::function<void()> cancelBlock);
// The button labelled `ok` comes first and runs cancelBlock; the one labelled
// `cancel` comes second and runs okBlock. Callers pass their texts that way.
void c_showWithTitle(platform::uikit::ViewController& self, const std::string& title,
                     const std::string& message, const std::string& ok, const std::string& cancel,
                     std::function<void()> okBlock, std::function<void()> cancelBlock);
// The button dispatch of every helper alert, by its tag and the button's index.
void c_alertViewClickedButtonAtIndex(platform::uikit::AlertView& alert, long index);

// Progress overlays: they stay until the caller removes them from their view.
// Null when there is no key window to show on.
using CVXProgressPtr = std::shared_ptr<platform::uikit::ProgressOverlay>;
CVXProgressPtr c_progressShowView(platform::uikit::View& view, const std::string& message,
                                  bool dimBackground);
CVXProgressPtr c_progressShowView(platform::uikit::View& view, bool dimBackground);
CVXProgressPtr c_progressShowView(platform::uikit::View& view, const std::string& message);
CVXProgressPtr c_progressShowView(platform::uikit::View& view);
CVXProgressPtr c_progressShow(platform::uikit::ViewController& self);
CVXProgressPtr c_progressShowWindow();
CVXProgressPtr c_progressShowWindowWithMessage(const std::string& message);
// Toasts: text only, shown while `work` runs on a global queue; then the
// toast removes itself and `completion` runs on the main queue.
CVXProgressPtr c_toastShowView(platform::uikit::View& view, const std::string& message,
                               std::function<void()> work, std::function<void()> completion);
CVXProgressPtr c_toastShowMessage(platform::uikit::ViewController& self, const std::string& message,
                                  std::function<void()> work, std::function<void()> completion);
// Shows for two seconds of the main queue's clock, then goes.
CVXProgressPtr c_toastShowMessage(platform::uikit::ViewController& self,
                                  const std::string& message);
CVXProgressPtr c_toastShowWindowMessage(const std::string& message);

// Scenes and the navigation stack.
// Starting at the key window's root, the last presented screen (null without a root).
platform::uikit::ViewController* c_topPresentedViewController();
platform::uikit::ViewController::Ptr c_storyBoard(platform::uikit::ViewController& self,
                                                  const std::string& storyboard,
                                                  const std::string& identifier);
// Pushed (animated) on the screen's navigation controller.
platform::uikit::ViewController::Ptr c_nextStoryBoard(platform::uikit::ViewController& self,
                                                      const std::string& storyboard,
                                                      const std::string& identifier);
// Presented modally (animated).
platform::uikit::ViewController::Ptr c_popStoryBoard(platform::uikit::ViewController& self,
                                                     const std::string& storyboard,
                                                     const std::string& identifier);
// Presented as the root of a new navigation controller; returns the scene's screen.
platform::uikit::ViewController::Ptr c_popNavStroyBoard(platform::uikit::ViewController& self,
                                                        const std::string& storyboard,
                                                        const std::string& identifier);
// Pops to the screen at (stack depth - n); 1 names the top itself. Nothing
// happens for n outside 1 ... depth.
void c_popToViewControllerIndex(platform::uikit::ViewController& self, size_t n);
// Pops to the lowest screen of the stack of the named class.
void c_popToViewControllerName(platform::uikit::ViewController& self, const std::string& name);

// The lowest screen of the navigation stack that is a T; null when none.
template <class T>
std::shared_ptr<T> c_navigationControllersIsHas(platform::uikit::ViewController& self) {
    if (auto* nav = self.navigationController()) {
        for (const auto& c : nav->viewControllers()) {
            if (auto t = std::dynamic_pointer_cast<T>(c)) {
                return t;
            }
        }
    }
    return nullptr;
}

// A bar title of a peer's name (a group's) and a count after it, "name(3)": the
// name on one line and set apart, so that its own direction carries neither
// the count nor the rest of the bar along. `keptTail` is how much of the end
// (bytes) a shortened title keeps whole: the count and the name's closing mark.
struct CVXCountedTitle {
    std::string text;
    size_t keptTail = 0;
};
CVXCountedTitle CVXTitleWithCount(std::string_view name, int64_t count);

// The look every navigation bar starts with: white title and tint, the bar
// image, black translucent, no shadow line. Set once per process, before the
// first base screen is made.
void UINavigationControllerAppearanceLoad();
