// System sounds and vibration as recorded calls: sounds are made from files
// (which must exist), played, given a completion and disposed of, and every
// call is kept in order so tests can see what a person would have heard or
// felt. A played sound "finishes" after its duration on the main queue's
// clock and then runs its completion there. The platform's own sounds (1000
// and up, vibration 4095) need no making. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform::device {

using SystemSoundID = uint32_t;
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;
inline constexpr int kSystemSoundErrorNoFile = -43;
inline constexpr int kSystemSoundErrorBadID = -50;

class SystemSounds {
public:
    struct Call {
        std::string what;  // "create", "play", "complete", "dispose"
        SystemSoundID id = 0;
        std::string file;  // for "create"
        friend bool operator==(const Call&, const Call&) = default;
    };
    using Completion = std::function<void(SystemSoundID)>;

    // 0 and a new id, or kSystemSoundErrorNoFile for a missing file.
    static int create(const std::filesystem::path& file, SystemSoundID* id);
    static void play(SystemSoundID id);
    static int addCompletion(SystemSoundID id, Completion completion);
    static void removeCompletion(SystemSoundID id);
    static int dispose(SystemSoundID id);

    static std::vector<Call> recordedCalls();
    static void clearRecordedCalls();
    // How long every played sound lasts; 1 s until set.
    static void setSoundDuration(double seconds);
};

}  // namespace platform::device
