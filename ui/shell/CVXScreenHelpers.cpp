/*
 * Gives screens short calls for alerts, progress overlays, toasts, opening scenes and moving in
 * the navigation stack. An alert stores its callbacks under text keys; a tap goes through the
 * alert's handler, where tag and button index pick the key, and the callback is taken out before
 * it runs. The progress calls funnel into one function and hand back the overlay for the caller to
 * take down, while a toast removes itself when its work ends. Window variants give null when there
 * is no key window.
 */
#include "ui/shell/CVXScreenHelpers.h"

#include <chrono>
#include <future>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/DisplayText.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"

using namespace platform::uikit;

// ---- Alerts ----

void CVXBlockAlertView::setBlock(const std::string& key, Block block) {
    // A null block removes the key instead of storing an empty function, so runBlock never calls
    // one.
    if (block) {
        blocks_[key] = std::move(block);
    } else {
        blocks_.erase(key);
    }
}

bool CVXBlockAlertView::hasBlock(const std::string& key) const {
    // The text block answers for "ok", as it is kept outside the map.
    return key == "ok" && textBlock_ ? true : blocks_.count(key) > 0;
}

// Once one answer is given, the other must not run either. For "yes" both "yes" and "no" go;
// "block" is its own partner, and erasing it twice does no harm. A key without a partner loses
// only itself.
void CVXBlockAlertView::dropPairOf(const std::string& key) {
    static const std::map<std::string, std::string> partner{
        {"block", "block"}, {"yes", "no"}, {"no", "yes"}, {"ok", "cancel"}, {"cancel", "ok"}};
    blocks_.erase(key);
    if (auto it = partner.find(key); it != partner.end()) {
        blocks_.erase(it->second);
    }
    // The text block is the "ok" of a text alert, so "cancel" has to drop it as well.
    if (key == "ok" || key == "cancel") {
        textBlock_ = nullptr;
    }
}

bool CVXBlockAlertView::runBlock(const std::string& key) {
    auto it = blocks_.find(key);
    if (it == blocks_.end()) {
        return false;
    }
    // Moved out first because dropPairOf erases the entry. The block then runs from a local with
    // the pair already gone, so it may set new blocks on this alert without losing them, and a
    // second tap finds nothing to run.
    auto block = std::move(it->second);
    dropPairOf(key);
    block();
    return true;
}

bool CVXBlockAlertView::runTextBlock(const std::string& text) {
    if (!textBlock_) {
        return false;
    }
    // Same order as in runBlock: emptied first, then called. Dropping the pair of "ok" also
    // removes "cancel".
    auto block = std::move(textBlock_);
    dropPairOf("ok");
    block(text);
    return true;
}

namespace {

std::shared_ptr<CVXBlockAlertView> makeAlert(const std::string& title, const std::string& message,
                                             CVXAlertTag tag, const std::string& first,
                                             const std::optional<std::string>& second) {
    auto alert = std::make_shared<CVXBlockAlertView>();
    alert->setTitle(title);
    alert->setMessage(message);
    alert->setTag(tag);
    // The first button is also the cancel button; without a second title the alert has just this
    // one.
    alert->setCancelButtonIndex(alert->addButtonWithTitle(first));
    if (second) {
        alert->addButtonWithTitle(*second);
    }
    // The handler captures nothing and gets the alert as an argument, so the alert doesn't hold
    // itself alive.
    alert->setHandler([](AlertView& a, long index) { c_alertViewClickedButtonAtIndex(a, index); });
    return alert;
}

}  // namespace

void c_showAlertWithMessage(ViewController&, const std::string& message) {
    // A plain alert without a handler, since there is no callback to run.
    AlertView::create("提示信息", message, {}, "确定")->show();
}

void c_showAlertWithMessage(ViewController&, const std::string& message,
                            std::function<void()> block) {
    auto alert = makeAlert("提示信息", message, CVXAlertTagAlert, "确定", std::nullopt);
    alert->setBlock("block", std::move(block));
    alert->show();
}

void c_showAskWithMessage(ViewController&, const std::string& message,
                          std::function<void()> yesBlock, std::function<void()> noBlock) {
    // "否" comes first and so has index 0, which the handler maps to "no"; "是" has index 1 and runs
    // "yes". Changing the order here means changing the handler too.
    auto alert = makeAlert("询问", message, CVXAlertTagAsk, "否", "是");
    alert->setBlock("yes", std::move(yesBlock));
    alert->setBlock("no", std::move(noBlock));
    alert->show();
}

void c_showConfirmWithMessage(ViewController&, const std::string& message,
                              std::function<void()> okBlock, std::function<void()> cancelBlock) {
    auto alert = makeAlert("确认", message, CVXAlertTagConfirm, "取消", "确定");
    alert->setBlock("ok", std::move(okBlock));
    alert->setBlock("cancel", std::move(cancelBlock));
    alert->show();
}

void c_showTestFieldWithMessage(ViewController&, const std::string& message,
                                std::function<void(const std::string&)> okBlock,
                                std::function<void()> cancelBlock) {
    auto alert = makeAlert("提示", message, CVXAlertTagTextField, "取消", "确定");
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    // The style must be set before this, as it is what gives the alert its text field.
    if (auto* field = alert->textFieldAtIndex(0)) {
        field->setPlaceholder("原因");
    }
    // Kept apart from the keyed blocks because it takes the typed text.
    alert->setTextBlock(std::move(okBlock));
    alert->setBlock("cancel", std::move(cancelBlock));
    alert->show();
}

void c_showWithTitle(ViewController&, const std::string& title, const std::string& message,
                     const std::string& ok, const std::string& cancel,
                     std::function<void()> okBlock, std::function<void()> cancelBlock) {
    auto alert = makeAlert(title, message, CVXAlertTagTitled, ok, cancel);
    alert->setBlock("ok", std::move(okBlock));
    alert->setBlock("cancel", std::move(cancelBlock));
    alert->show();
}

void c_alertViewClickedButtonAtIndex(AlertView& alert, long index) {
    // An alert of another class has no blocks, and its taps are ignored here.
    auto* blocks = dynamic_cast<CVXBlockAlertView*>(&alert);
    if (blocks == nullptr) {
        return;
    }
    auto tag = alert.tag();
    if (index == 0) {
        // The tag tells which keys the alert was given. A key whose block was null is absent, and
        // the tap then just closes the alert.
        switch (tag) {
            case CVXAlertTagAlert:
                blocks->runBlock("block");
                break;
            case CVXAlertTagAsk:
                blocks->runBlock("no");
                break;
            case CVXAlertTagConfirm:
            case CVXAlertTagTextField:
            case CVXAlertTagTitled:
                blocks->runBlock("cancel");
                break;
            default:
                break;
        }
    } else if (index == 1) {
        switch (tag) {
            case CVXAlertTagAsk:
                blocks->runBlock("yes");
                break;
            case CVXAlertTagConfirm:
            case CVXAlertTagTitled:
                blocks->runBlock("ok");
                break;
            // Reads the text at the time of the tap. An empty entry is passed on as it is, so the
            // caller checks whether a reason was given.
            case CVXAlertTagTextField: {
                auto* field = alert.textFieldAtIndex(0);
                blocks->runTextBlock(field ? field->text() : std::string());
                break;
            }
            default:
                break;
        }
    }
}

// ---- Progress overlays and toasts ----

namespace {

std::string waitingText() {
    return platform::foundation::localizedString("STR_OPERATE_WAITING");
}

}  // namespace

// The overloads below end here, with the waiting text and a dimmed background as their defaults.
// Nothing here hides the overlay again: the caller keeps the pointer and does so when its work is
// done.
CVXProgressPtr c_progressShowView(View& view, const std::string& message, bool dimBackground) {
    auto overlay = ProgressOverlay::showHUDAddedTo(view, true);
    overlay->setLabelText(message);
    overlay->setDimBackground(dimBackground);
    return overlay;
}

CVXProgressPtr c_progressShowView(View& view, bool dimBackground) {
    return c_progressShowView(view, waitingText(), dimBackground);
}

CVXProgressPtr c_progressShowView(View& view, const std::string& message) {
    return c_progressShowView(view, message, true);
}

CVXProgressPtr c_progressShowView(View& view) {
    return c_progressShowView(view, waitingText(), true);
}

CVXProgressPtr c_progressShow(ViewController& self) {
    return c_progressShowView(*self.view());
}

CVXProgressPtr c_progressShowWindow() {
    return c_progressShowWindowWithMessage(waitingText());
}

CVXProgressPtr c_progressShowWindowWithMessage(const std::string& message) {
    auto* window = Window::keyWindow();
    // Null without a key window, so callers check the result before using it.
    return window ? c_progressShowView(*window, message, true) : nullptr;
}

CVXProgressPtr c_toastShowView(View& view, const std::string& message, std::function<void()> work,
                               std::function<void()> completion) {
    auto overlay = ProgressOverlay::overlayForView(view);
    // The overlay has to be in the view before it is shown; the completion takes it out again.
    view.addSubview(overlay);
    overlay->setLabelText(message);
    overlay->setMode(ProgressOverlayMode::Text);
    // The overlay holds this closure while it runs, so a strong pointer in it would make the
    // overlay own itself.
    std::weak_ptr<ProgressOverlay> weak = overlay;
    overlay->showWhileExecuting(
        [work = std::move(work)] {
            if (work) {
                work();
            }
        },
        [weak, completion = std::move(completion)] {
            // Removed before the caller's completion runs, so that one may put up another overlay
            // or leave the screen.
            if (auto o = weak.lock()) {
                o->removeFromSuperview();
            }
            if (completion) {
                completion();
            }
        },
        true);
    return overlay;
}

CVXProgressPtr c_toastShowMessage(ViewController& self, const std::string& message,
                                  std::function<void()> work, std::function<void()> completion) {
    return c_toastShowView(*self.view(), message, std::move(work), std::move(completion));
}

CVXProgressPtr c_toastShowMessage(ViewController& self, const std::string& message) {
    // Two seconds on the dispatch clock (a test's virtual clock drives it),
    // counted from now rather than from when the work starts.
    auto done = std::make_shared<std::promise<void>>();
    // The promise sits behind a shared pointer because it can't be copied, and the closures go
    // into std::function, which needs copyable ones.
    auto finished = std::make_shared<std::shared_future<void>>(done->get_future().share());
    platform::dispatch::globalQueue()->after(std::chrono::seconds(2),
                                             [done] { done->set_value(); });
    // The work only waits for the timer, and the toast stays up as long as it does. If the work
    // starts 0.5 seconds late it waits 1.5; if the timer has already fired, it returns at once.
    return c_toastShowMessage(
        self, message, [finished] { finished->wait(); }, [] {});
}

CVXProgressPtr c_toastShowWindowMessage(const std::string& message) {
    auto* window = Window::keyWindow();
    return window ? c_toastShowView(
                        *window, message, [] {}, [] {})
                  : nullptr;
}

// ---- Scenes and the navigation stack ----

ViewController* c_topPresentedViewController() {
    // Follows the chain of presented screens up from the root: root presents A, A presents B, the
    // result is B. It doesn't look inside navigation or tab controllers, so it may return the
    // container rather than the screen in it.
    auto* window = Window::keyWindow();
    if (window == nullptr || !window->rootViewController()) {
        return nullptr;
    }
    ViewController* top = window->rootViewController().get();
    while (top->presentedViewController() != nullptr) {
        top = top->presentedViewController();
    }
    return top;
}

ViewController::Ptr c_storyBoard(ViewController&, const std::string& storyboard,
                                 const std::string& identifier) {
    return Storyboard::instantiateOrFallback(storyboard, identifier);
}

ViewController::Ptr c_nextStoryBoard(ViewController& self, const std::string& storyboard,
                                     const std::string& identifier) {
    auto scene = c_storyBoard(self, storyboard, identifier);
    // Without a navigation controller the scene is returned but not shown; the caller can't take a
    // non-null result as proof of a push.
    if (auto* nav = self.navigationController(); scene && nav) {
        nav->pushViewController(scene, true);
    }
    return scene;
}

ViewController::Ptr c_popStoryBoard(ViewController& self, const std::string& storyboard,
                                    const std::string& identifier) {
    auto scene = c_storyBoard(self, storyboard, identifier);
    if (scene) {
        // Presents the scene over this screen; despite the function's name nothing is popped.
        self.presentViewController(scene, true);
    }
    return scene;
}

ViewController::Ptr c_popNavStroyBoard(ViewController& self, const std::string& storyboard,
                                       const std::string& identifier) {
    auto scene = c_storyBoard(self, storyboard, identifier);
    if (scene) {
        // The scene gets a navigation controller of its own so that it can push further screens.
        // The caller receives the scene, not that controller.
        self.presentViewController(NavigationController::withRoot(scene), true);
    }
    return scene;
}

void c_popToViewControllerIndex(ViewController& self, size_t n) {
    auto* nav = self.navigationController();
    if (nav == nullptr) {
        return;
    }
    const auto& stack = nav->viewControllers();
    // Counts from the top, starting at 1. With four screens, n = 1 is the top one, n = 2 gives
    // index 4 - 2 = 2, the screen just below it, and n = 4 the root. Zero or more than four does
    // nothing, which also keeps the subtraction from wrapping.
    if (n < 1 || n > stack.size()) {
        return;
    }
    nav->popToViewController(stack[stack.size() - n].get(), true);
}

void c_popToViewControllerName(ViewController& self, const std::string& name) {
    auto* nav = self.navigationController();
    if (nav == nullptr) {
        return;
    }
    // Searches from the bottom, so of several matches the lowest is kept and everything above it
    // goes.
    for (const auto& c : nav->viewControllers()) {
        if (ClassRegistry::isKindOfClass(*c, name)) {
            nav->popToViewController(c.get(), true);
            // Must leave the loop here: the pop changes the stack being walked.
            return;
        }
    }
}

// ---- The navigation bar's look ----

void UINavigationControllerAppearanceLoad() {
    static std::once_flag once;
    // The look is shared by the whole process, so later calls change nothing.
    std::call_once(once, [] {
        auto& look = NavigationBar::appearance();
        look.titleColor = platform::graphics::Color::whiteColor();
        look.tintColor = platform::graphics::Color::whiteColor();
        // Compared as a number, because as text "10.2" would sort before "7". "6.1" gives 6.1 and
        // the 44-point image; text that is no number gives 0 and counts as old.
        bool old = std::atof(Application::sharedApplication().systemVersion().c_str()) < 7;
        // If the image is missing, the background stays as it was and the rest of the look still
        // applies.
        if (auto image =
                platform::graphics::Image::named(old ? "navigation_top44" : "navigation_top")) {
            look.backgroundImage = image->resizableWithCapInsets({});
        }
        look.barStyle = BarStyle::BlackTranslucent;
        // An empty image: no line under the bar.
        look.shadowImage = platform::graphics::Image::filled(0, {1, 1});
    });
}

CVXCountedTitle CVXTitleWithCount(std::string_view name, int64_t count) {
    const std::string shown = platform::graphics::isolatedName(name);
    const std::string tail = "(" + std::to_string(count) + ")";
    // The closing mark stays with the count: cut off, the isolation would run
    // on over the count.
    const size_t mark = shown.empty() ? 0 : std::string_view("\u2069").size();
    // The second value is the length in bytes of the ending that must survive shortening. For
    // count 12 the tail "(12)" has 4 bytes and the mark 3 in UTF-8, so it is 7; with an empty
    // shown name it is 4.
    return {shown + tail, tail.size() + mark};
}
