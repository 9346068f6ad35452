// The audio backend of the process, chosen at the first use: the sound
// server when one answers, else a file backend (silence in, nothing kept
// out). Tests set their own. Thread-safe.
#pragma once

#include <memory>

#include "platform/media/AudioBackend.h"

namespace platform::media {

std::shared_ptr<AudioBackend> sharedAudioBackend();
void setSharedAudioBackend(std::shared_ptr<AudioBackend> backend);

}  // namespace platform::media
