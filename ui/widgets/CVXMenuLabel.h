// A label whose text can be copied: a long press shows the edit menu with
// "复制"; the resend command asks the chat screen to send the text again.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "value/CVXValue.h"

inline constexpr const char* CVXMenuLabelResendNotification =
    "com.corvex.notification.lable.menu.resend";

// Also a value object, so that the resend notice can carry the label itself.
class CVXMenuLabel : public UILabel, public CVXObject {
public:
    static std::shared_ptr<CVXMenuLabel> create(const CGRect& frame = {});
    explicit CVXMenuLabel(const CGRect& frame = {});

    void awakeFromNib() override;
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& name, UIResponder* sender) const override;

    void copyLink(UIResponder* sender);
    void resendLink(UIResponder* sender);
    void forwardLink(UIResponder* sender);

private:
    void p_attachTapHandler();
    void p_handleLongPress();
};
