// Loads libpulse's module at the first connect (see PulseAudioBackend.h).
#include "platform/foundation/LoadableModule.h"
#include "platform/media/PulseAudioBackend.h"

namespace platform::media {

std::shared_ptr<AudioBackend> PulseAudioBackend::connect(const std::string& server,
                                                         std::chrono::milliseconds timeout,
                                                         std::string& error) {
    auto connect = foundation::moduleEntry<decltype(&corvex_connect_pulse_audio)>(
        CORVEX_PULSE_MODULE, "corvex_connect_pulse_audio", log::Platform, "sound server");
    if (!connect) {
        error = "the sound server's library is not there";
        return nullptr;
    }
    // The entry takes null for the default server, so an empty name is turned into it. When the
    // connect fails it gives null and has set `error`; the shared pointer made from that null
    // tests false, and otherwise it takes ownership of the new backend.
    return std::shared_ptr<AudioBackend>(
        connect(server.empty() ? nullptr : server.c_str(), timeout.count(), &error));
}

bool PulseAudioBackend::moduleLoaded() {
    return foundation::moduleLoaded(CORVEX_PULSE_MODULE);
}

}  // namespace platform::media
