/*
 * Simulates system sounds without playing any: one process-wide state, guarded by one mutex, holds
 * the made sounds, their completions and the call log. play() logs the call and, for a known id,
 * puts a delayed block on the main queue; that block looks the completion up when the sound ends,
 * not when it starts. A completion added, replaced or removed in between therefore takes effect. A
 * sound made from a file needs create() before addCompletion() accepts its id.
 */
#include "platform/device/SystemSound.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace platform::device {

namespace {

constexpr SystemSoundID kFirstPlatformSound = 1000;
// Made ids start where the platform range ends, so the two cannot be confused: 4095 lies between
// 1000 and 65535 and is known without create().
constexpr SystemSoundID kFirstMadeSound = 0x10000;

struct State {
    std::mutex mutex;
    std::map<SystemSoundID, std::string> made;
    std::map<SystemSoundID, std::shared_ptr<SystemSounds::Completion>> completions;
    std::vector<SystemSounds::Call> calls;
    SystemSoundID next = kFirstMadeSound;
    double duration = 1;
};

State& state() {
    static State s;
    return s;
}

// The caller must hold `s.mutex`.
bool knownLocked(State& s, SystemSoundID id) {
    return s.made.count(id) || (id >= kFirstPlatformSound && id < kFirstMadeSound);
}

}  // namespace

int SystemSounds::create(const std::filesystem::path& file, SystemSoundID* id) {
    // With an error code, a file system failure reads as "no file" instead of throwing.
    std::error_code ec;
    if (!id || !std::filesystem::is_regular_file(file, ec)) {
        return kSystemSoundErrorNoFile;
    }
    auto& s = state();
    std::lock_guard lock(s.mutex);
    *id = s.next++;
    s.made[*id] = file.string();
    s.calls.push_back({"create", *id, file.string()});
    return 0;
}

void SystemSounds::play(SystemSoundID id) {
    auto& s = state();
    double duration;
    {
        std::lock_guard lock(s.mutex);
        // Logged before the id is checked, so playing an unknown sound is still recorded, though
        // it never completes.
        s.calls.push_back({"play", id, {}});
        if (!knownLocked(s, id)) {
            return;
        }
        duration = s.duration;
    }
    auto delay =
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(duration));
    dispatch::mainQueue()->after(delay, [id] {
        auto& st = state();
        std::shared_ptr<Completion> completion;
        {
            std::lock_guard lock(st.mutex);
            auto it = st.completions.find(id);
            // Checked again because the sound may have been disposed of, or its completion
            // removed, while it played.
            if (it == st.completions.end() || !knownLocked(st, id)) {
                return;
            }
            // This copy keeps the function alive if it is removed or replaced meanwhile. It is
            // called after the lock is released, so it may call SystemSounds itself; the mutex is
            // not recursive.
            completion = it->second;
            st.calls.push_back({"complete", id, {}});
        }
        (*completion)(id);
    });
}

int SystemSounds::addCompletion(SystemSoundID id, Completion completion) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!knownLocked(s, id) || !completion) {
        return kSystemSoundErrorBadID;
    }
    // Replaces any earlier completion: there is one per sound.
    s.completions[id] = std::make_shared<Completion>(std::move(completion));
    return 0;
}

void SystemSounds::removeCompletion(SystemSoundID id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.completions.erase(id);
}

int SystemSounds::dispose(SystemSoundID id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back({"dispose", id, {}});
    s.completions.erase(id);
    return s.made.erase(id) ? 0 : kSystemSoundErrorBadID;
}

std::vector<SystemSounds::Call> SystemSounds::recordedCalls() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.calls;
}

void SystemSounds::clearRecordedCalls() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
}

void SystemSounds::setSoundDuration(double seconds) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Zero, negative and NaN durations all become 0, since none compares greater than 0.
    s.duration = seconds > 0 ? seconds : 0;
}

}  // namespace platform::device
