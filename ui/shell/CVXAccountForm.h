// What the account and profile screens share: the length rule of their fields, blank checks, the
// input patterns, and the remembered login (ui/shell, which logs in with it at launch) the login
// screen fills in. Main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXRememberedLogin.h"

namespace cvxaccount {

inline constexpr const char* kShowModifyPasswordKey = "SHOW_MODIFY_PWD";
inline constexpr const char* kPhonePattern = "^[0-9()+-]{1,20}$";
inline constexpr const char* kRoomPattern = "^\\d{4}$";

// Nothing but blanks and line breaks (or nothing at all).
bool isBlank(const std::string& text);
// Number of characters as the fields count them (UTF-16 units).
size_t textLength(const std::string& text);
// Below `limit` every change goes; at or above it only one that does not
// lengthen the text.
bool acceptsChange(const std::string& current, NSRange range, const std::string& replacement,
                   size_t limit);

// Hands a module's completion over to the main queue.
void onMain(std::function<void()> block);
// Hides a progress overlay a request showed and takes it away, if still there.
void removeOverlay(const std::weak_ptr<platform::uikit::ProgressOverlay>& overlay);

// Sends a checked password change from the screen under a waiting overlay.
// A refusal shows in an alert ("原始密码错误" for a wrong current password,
// else "修改失败，请稍后再试", never the server's own text); `changed` runs on
// the main queue once the server took the new password, if the screen is
// still there.
void sendPasswordChange(platform::uikit::ViewController& screen, const std::string& oldPassword,
                        const std::string& newPassword, std::function<void()> changed);

}  // namespace cvxaccount
