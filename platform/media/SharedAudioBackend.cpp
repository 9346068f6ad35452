/*
 * Holds the process's one audio backend behind a mutex: the first request tries the sound server,
 * falls back to a file backend, and keeps the choice for later requests.
 */
#include "platform/media/SharedAudioBackend.h"

#include <chrono>
#include <mutex>

#include "platform/log/Log.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/PulseAudioBackend.h"

namespace platform::media {

namespace {
std::mutex sharedMutex;
std::shared_ptr<AudioBackend> sharedBackend;
// A server that does not answer within this is taken as absent.
constexpr auto kServerAnswerTime = std::chrono::milliseconds(500);
}  // namespace

std::shared_ptr<AudioBackend> sharedAudioBackend() {
    // Held through the connect too, so threads asking at the same time wait for the one choice
    // instead of each making their own.
    std::lock_guard lock(sharedMutex);
    if (!sharedBackend) {
        std::string error;
        sharedBackend = PulseAudioBackend::connect("", kServerAnswerTime, error);
        if (sharedBackend) {
            log::info(log::Platform, "audio through the sound server");
        } else {
            log::info(log::Platform, "audio through files: " + error);
            sharedBackend = std::make_shared<FileAudioBackend>();
        }
    }
    return sharedBackend;
}

void setSharedAudioBackend(std::shared_ptr<AudioBackend> backend) {
    std::lock_guard lock(sharedMutex);
    // Null makes the next request choose again; whoever holds the earlier backend keeps it alive.
    sharedBackend = std::move(backend);
}

}  // namespace platform::media
