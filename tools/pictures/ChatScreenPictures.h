// The chat screen's pictures: the input bar's round buttons, the navigation
// bar's call, person, group-book and settings marks, the recording overlay's
// microphone, cancel mark and eight level meters, and the more panel's four
// icons.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/graphics/Context.h"

using PictureWriter = std::function<bool(
    const std::string& name, platform::graphics::Size size,
    const std::function<void(platform::graphics::Context&, platform::graphics::Size)>& draw)>;

bool drawChatScreenPictures(const PictureWriter& write);
