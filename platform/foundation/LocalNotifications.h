// Local notifications: notices for the user at a time, kept in a file under
// the application home so they outlive the process, and handed to a delivery
// handler when due while the process runs (a delayed block on the current
// clock, so a VirtualClock fires them without waiting). Thread-safe: the
// scheduler's state sits behind a lock, its timer and the handler run on its
// own serial queue. Values are copies; the scheduler keeps nothing the caller
// holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "value/CVXValue.h"

namespace platform::foundation {

// The sound name that asks for the platform's default notification sound.
inline constexpr const char* LocalNotificationDefaultSoundName =
    "UILocalNotificationDefaultSoundName";

struct LocalNotification {
    std::string alertBody;
    std::string alertAction;
    bool hasAction = true;
    std::string soundName;
    int64_t repeatInterval = 0;  // seconds between repeats; 0 fires once
    double fireDate = 0;         // seconds since the epoch; 0 (or past) for now
    CVXValue userInfo;
    uint64_t identifier = 0;  // set when scheduled
};

class LocalNotificationScheduler {
public:
    using Handler = std::function<void(const LocalNotification&)>;

    // Library/LocalNotifications.json in the current application home.
    static std::filesystem::path defaultPath();
    // The process's scheduler over defaultPath(): opened at first use, and
    // opened anew when the home has moved. The application object delivers
    // its notices; the modules schedule through it.
    static std::shared_ptr<LocalNotificationScheduler> shared();
    // Drops the shared scheduler, so the next shared() reads the file again
    // as a new process would (tests).
    static void resetShared();

    // Reads what an earlier process left in `path`. A notice whose time
    // passed while no process ran is dropped (the user was not there to see
    // it); an unreadable file counts as empty and is replaced at the next
    // change. The timer starts at once.
    static std::shared_ptr<LocalNotificationScheduler> open(std::filesystem::path path);
    ~LocalNotificationScheduler();
    LocalNotificationScheduler(const LocalNotificationScheduler&) = delete;
    LocalNotificationScheduler& operator=(const LocalNotificationScheduler&) = delete;

    // Keeps the notice and returns its identifier (new for every call, also
    // across restarts, never 0). A notice dated where the system clock cannot
    // reach (after April 2262) is not kept: 0.
    uint64_t schedule(LocalNotification n);
    // The notices still to come, earliest first.
    std::vector<LocalNotification> scheduled() const;
    void cancel(uint64_t identifier);
    void cancelAll();

    // Called on the scheduler's queue with each notice as it falls due,
    // after it has left the scheduled list (a repeating one is back in it
    // at its next time). Without a handler a due notice still leaves.
    void setDeliveryHandler(Handler handler);

    // Whether the last write of the file succeeded (the list in memory is
    // kept either way).
    bool lastSaveSucceeded() const;
    const std::filesystem::path& path() const;

private:
    explicit LocalNotificationScheduler(std::filesystem::path path);
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::foundation
