/*
 * Keeps the process-wide audio settings under one mutex and turns the speaker override into a
 * change of the backend's output port. Category, options and the active flag are only stored and
 * returned here. Overriding to the speaker remembers the port in use, lifting the override
 * restores it, and routeName() derives its answer from the override first and the active port
 * second.
 */
#include "platform/media/AudioSession.h"

#include <algorithm>
#include <cctype>

#include "platform/media/SharedAudioBackend.h"

namespace platform::media {

namespace {

// `part` must be in lower case, since only the text is converted. The text is taken by value
// because it is changed in place.
bool contains(std::string text, std::string_view part) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find(part) != std::string::npos;
}

}  // namespace

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

void AudioSession::setCategory(Category category, unsigned options) {
    std::lock_guard lock(mutex_);
    category_ = category;
    options_ = options;
}

AudioSession::Category AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

unsigned AudioSession::categoryOptions() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void AudioSession::setActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void AudioSession::overrideOutputAudioPort(PortOverride override) {
    std::lock_guard lock(mutex_);
    // Repeating the speaker override must stop here, or the speaker port itself would be
    // remembered as the port to return to.
    if (override == override_) {
        return;
    }
    override_ = override;
    auto backend = sharedAudioBackend();
    if (override == PortOverride::Speaker) {
        portBeforeOverride_ = backend->activeOutputPort();
        for (const auto& port : backend->outputPorts()) {
            // The first port whose name contains "speaker" in any case wins; without one the
            // output stays where it is.
            if (contains(port, "speaker")) {
                backend->setActiveOutputPort(port);
                break;
            }
        }
    } else if (!portBeforeOverride_.empty()) {
        // An empty name means there is no port to go back to.
        backend->setActiveOutputPort(portBeforeOverride_);
        portBeforeOverride_.clear();
    }
}

AudioSession::PortOverride AudioSession::portOverride() const {
    std::lock_guard lock(mutex_);
    return override_;
}

std::string AudioSession::routeName() const {
    {
        // The lock covers only the override and is released before the backend is asked.
        std::lock_guard lock(mutex_);
        if (override_ == PortOverride::Speaker) {
            return "Speaker";
        }
    }
    auto port = sharedAudioBackend()->activeOutputPort();
    if (contains(port, "headset")) {
        return "HeadsetInOut";
    }
    if (contains(port, "headphone")) {
        return "Headphone";
    }
    return "Speaker";
}

}  // namespace platform::media
