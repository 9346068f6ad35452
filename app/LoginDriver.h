// The command-line login: logs in with the container the environment file
// describes, prints the account lifecycle's steps and the account's orders,
// then logs out.
#pragma once

#include <string>

// 0 when the login succeeded; 1 when it failed or there was nothing to log in with.
int runLogin(const std::string& login, const std::string& password);
