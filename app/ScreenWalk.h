// The run without a display: the application launches as in its window and a
// passenger's hands pass its screens, from the first screen through the login
// (typed into the fields), the first-login password change (skipped) and the
// profile completion (filled in) to the main tabs (with the ring of the
// account's initialization while it runs), the Me tab and the logout.
// Each screen passed is written to a PNG in a folder, and screens.json there
// lists, for each, its PNG, the screen on top and the texts it shows with
// their frames in points (a secure field's text never: only its length).
#pragma once

#include <filesystem>
#include <string>

// 0 when the walk reached the logout; 1 when a screen did not come.
int runScreenWalk(const std::filesystem::path& folder, const std::string& login,
                  const std::string& password);
