// The process's audio session: what the application means to do with sound
// (category and options), whether it is active, and where output goes. The
// phone's notions are kept as state; the loudspeaker override moves the
// backend's output to a speaker port when the device has one, and the route
// name is read from the active port. Thread-safe.
#pragma once

#include <mutex>
#include <string>

namespace platform::media {

class AudioSession {
public:
    enum class Category { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };
    // Category options, as bits.
    static constexpr unsigned MixWithOthers = 1;
    static constexpr unsigned DuckOthers = 2;
    static constexpr unsigned AllowBluetooth = 4;
    static constexpr unsigned DefaultToSpeaker = 8;
    enum class PortOverride { None, Speaker };

    static AudioSession& shared();

    void setCategory(Category category, unsigned options);
    Category category() const;
    unsigned categoryOptions() const;
    void setActive(bool active);
    bool isActive() const;

    // Speaker: the output moves to the device's speaker port (the port before
    // is remembered); None: back to that port. Kept as state on devices
    // without ports.
    void overrideOutputAudioPort(PortOverride override);
    PortOverride portOverride() const;

    // "Speaker", "Headphone" or "HeadsetInOut": the speaker while overridden,
    // else what the active output port names.
    std::string routeName() const;

private:
    mutable std::mutex mutex_;
    Category category_ = Category::SoloAmbient;
    unsigned options_ = 0;
    bool active_ = false;
    PortOverride override_ = PortOverride::None;
    std::string portBeforeOverride_;
};

}  // namespace platform::media
