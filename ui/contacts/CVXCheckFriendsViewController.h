// The friend-request form: a reason, whether the new friend may see the
// passenger's cabin number, and the send button. After a sent request it
// stores the cabin choice, tells its delegate, shows a toast for two seconds
// and returns `backDeep` screens down the stack (to the root when a QR
// scanner is in the stack or the depth is out of range). Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

class CVXUser;

class CVXCheckFriendsViewControllerDeleagate {
public:
    virtual ~CVXCheckFriendsViewControllerDeleagate() = default;
    virtual void addFriendState(const std::shared_ptr<CVXUser>& user) = 0;
};

class CVXCheckFriendsViewController : public CVXViewController {
public:
    // How long the "sent" toast shows before the form returns.
    static constexpr double kToastSeconds = 2.0;

    void setUser(std::shared_ptr<CVXUser> user) { user_ = std::move(user); }
    const std::shared_ptr<CVXUser>& user() const { return user_; }
    void setBackDeep(long deep) { backDeep_ = deep; }
    long backDeep() const { return backDeep_; }
    void setDelegate(std::weak_ptr<CVXCheckFriendsViewControllerDeleagate> d) {
        delegate_ = std::move(d);
    }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void addFriendsMethodButtonAction();
    void deleteButtonAction();
    void editChange();
    void backAction();

    std::shared_ptr<UITextField> contentTextField;
    std::shared_ptr<UIButton> sendButton;
    std::shared_ptr<UIButton> deleteButton;
    std::shared_ptr<UISwitch> cabinVisibleSwitch;

private:
    void p_initView();
    void p_sent(bool cabinVisible);
    void p_popViewController();

    std::shared_ptr<CVXUser> user_;
    long backDeep_ = 1;
    std::weak_ptr<CVXCheckFriendsViewControllerDeleagate> delegate_;
    bool sending_ = false;
};
