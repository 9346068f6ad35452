// What the account screens share: the length rule of their fields, blank checks, the input
// patterns, and the remembered login the login screen fills in. The remembered account name sits in
// the user defaults ("cvx.loginname"); its password only in the keychain stand-in, and only once it
// is known to work (a successful login, a change or a reset the server took). A logout forgets the
// password. Main queue, except where said.
#pragma once

#include <functional>
#include <string>

#include "platform/uikit/UIKitNames.h"

namespace cvxaccount {

inline constexpr const char* kLoginnameKey = "cvx.loginname";
// The keychain service of the remembered password, and the user-defaults key
// an older version kept it under in the clear.
inline constexpr const char* kPasswordKey = "cvx.password";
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

// The remembered login. Thread-safe.
std::string rememberedLoginname();
std::string rememberedPassword();
void rememberLoginname(const std::string& loginname);
// For the remembered account name; an empty name stores nothing.
void rememberPassword(const std::string& password);
void forgetPassword();
// From the first call on (the subscription is made once per process), every
// logout that is not a re-login forgets the password. Each call also drops a
// password an older version left in the user defaults.
void observeLogout();

}  // namespace cvxaccount
