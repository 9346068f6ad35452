// The remembered login: the login screen fills it in and the launch logs in
// with it. The account name sits in the user defaults ("cvx.loginname"); its
// password only in the keychain stand-in, and only once it is known to work
// (a successful login, a change or a reset the server took). A logout
// forgets the password. Thread-safe.
#pragma once

#include <string>

namespace cvxaccount {

inline constexpr const char* kLoginnameKey = "cvx.loginname";
// The keychain service of the remembered password, and the user-defaults key
// an older version kept it under in the clear.
inline constexpr const char* kPasswordKey = "cvx.password";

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
