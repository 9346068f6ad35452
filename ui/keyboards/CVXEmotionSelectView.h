// The emotion keyboard under the chat input bar: pages of 20 emotions with a
// delete key in each page's last cell, a page of the 20 most recently picked
// ones (kept in the account's "RecentEmotions.plist"), and a send key. It
// takes the system keyboard's place and, when shown or hidden with the
// keyboard notice, animates and announces its frame as that keyboard does.
// Only two page views exist; a page is built when it comes into view. Main
// queue only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/UIKitNames.h"

class CVXEmotionSelectView;

// Every operation is optional: the keyboard calls one only when `answers`
// names it ("selectView:didSelectEmotion:", "selectViewDidPressDelete:",
// "selectViewDidPressSend:").
class CVXEmotionSelectViewDelegate {
public:
    virtual ~CVXEmotionSelectViewDelegate() = default;
    virtual bool answers(std::string_view operation) const = 0;
    virtual void selectViewDidSelectEmotion(CVXEmotionSelectView&, const std::string&) {}
    virtual void selectViewDidPressDelete(CVXEmotionSelectView&) {}
    virtual void selectViewDidPressSend(CVXEmotionSelectView&) {}
};

class CVXEmotionSelectView : public UIView, public UIScrollViewDelegate {
public:
    static constexpr double kHeight = 207;
    static constexpr size_t kPageSize = 20;
    static constexpr size_t kRecentLimit = 20;

    // Built below the view's bottom edge and added to it, on the normal tab.
    // `recentFile` defaults to "RecentEmotions.plist" in the account's raw files.
    static std::shared_ptr<CVXEmotionSelectView> initWithSuperView(
        const std::shared_ptr<UIView>& superView,
        std::optional<std::filesystem::path> recentFile = std::nullopt);
    explicit CVXEmotionSelectView(const CGRect& frame);

    // At once to its place at the bottom of the view, or just below it.
    void show();
    void hide();
    // The same, animated like the system keyboard and announced with the
    // keyboard's frame-change notice; nothing when already there.
    void showWithKeyboardNotification();
    void hideWithKeyboardNotification();

    std::shared_ptr<CVXEmotionSelectViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CVXEmotionSelectViewDelegate> d) { delegate_ = std::move(d); }
    // 0: the recent tab; 1: the normal tab.
    unsigned selectMode() const { return selectMode_; }
    void setSelectMode(unsigned mode) { selectMode_ = mode; }
    void selectRecentTab();
    void selectNormalTab();

    const std::vector<std::string>& recentEmotions() const { return recentEmotions_; }
    // The recent list as the file holds it: "kind:id" texts, newest first; a
    // missing or malformed file reads as empty.
    static std::vector<std::string> readRecentEmotions(const std::filesystem::path& file);

    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<UIPageControl>& pageControl() const { return pageControl_; }
    const std::shared_ptr<UIView>& frontPageView() const { return frontPageView_; }
    const std::shared_ptr<UIView>& backPageView() const { return backPageView_; }
    const std::shared_ptr<UIButton>& recentTabButton() const { return recentTabButton_; }
    const std::shared_ptr<UIButton>& normalTabButton() const { return normalTabButton_; }
    const std::shared_ptr<UIButton>& sendTabButton() const { return sendTabButton_; }

    void scrollViewDidScroll(UIScrollView& scrollView) override;

private:
    void p_build(double width);
    void p_markTab(UIButton& tab);
    void p_jumpToPage(int page);
    void p_fillPage(UIView& pageView, int page);
    std::shared_ptr<UIButton> p_emotionButton(int id);
    void p_pick(int id, const std::string& token);
    void p_saveRecent(int id);
    CGRect p_targetFrame(bool shown) const;
    void p_moveWithKeyboardNotification(bool shown);

    std::weak_ptr<UIView> superView_;
    std::optional<std::filesystem::path> recentFile_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIPageControl> pageControl_;
    std::shared_ptr<UIView> frontPageView_;
    std::shared_ptr<UIView> backPageView_;
    std::shared_ptr<UIButton> recentTabButton_;
    std::shared_ptr<UIButton> normalTabButton_;
    std::shared_ptr<UIButton> animationTabButton_;
    std::shared_ptr<UIButton> sendTabButton_;
    std::vector<std::string> recentEmotions_;
    std::map<int, std::string> normalEmotions_;
    unsigned selectMode_ = 1;
    std::weak_ptr<CVXEmotionSelectViewDelegate> delegate_;
};
