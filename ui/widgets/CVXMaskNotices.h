// The notice that hides every mask view (the pop-ups over a screen); each
// kind also hides on a notice of its own.
#pragma once

inline constexpr const char* kCVXHideAllMaskViews = "note.hide.maskviews";
