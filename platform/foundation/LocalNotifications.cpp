#include "platform/foundation/LocalNotifications.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/FilePaths.h"
#include "platform/log/Log.h"

namespace platform::foundation {

namespace {

namespace log = platform::log;
using Micros = int64_t;
// Beyond a century a repeat would overflow the microsecond arithmetic; such a
// notice fires once.
constexpr int64_t kLongestRepeat = int64_t(100) * 366 * 24 * 3600;
// A fire date in seconds since 1970 is a double, finer than a microsecond
// only near 1970: a notice counts as due within a millisecond of its date.
constexpr Micros kDueSlack = 1000;
// The timer waits at most a day at a time: a later notice is re-armed when the
// wait ends, so no wait reaches the range a clock's nanoseconds overflow.
constexpr Micros kLongestWait = Micros(24) * 3600 * 1'000'000;
// The latest date the system clock can express (April 2262): a notice after
// it could never fall due, and its wait would not fit a clock's nanoseconds.
const double kLatestFireDate =
    static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::time_point::max().time_since_epoch())
                            .count());

bool holdable(const LocalNotification& n) {
    return !(n.fireDate >= kLatestFireDate);
}

Micros nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               dispatch::clock()->systemNow().time_since_epoch())
        .count();
}

// Fire dates are compared in whole microseconds, the same unit the timer is
// armed in, so a timer that fires finds its notice due.
Micros fireMicros(const LocalNotification& n) {
    if (!std::isfinite(n.fireDate)) {
        return 0;
    }
    // Far outside any real date: held in range so the arithmetic cannot overflow.
    const double seconds = std::clamp(n.fireDate, -1e12, 1e12);
    return static_cast<Micros>(std::floor(seconds * 1e6));
}

nlohmann::json toJson(const LocalNotification& n) {
    return {{"identifier", n.identifier},         {"fireDate", n.fireDate},
            {"repeatInterval", n.repeatInterval}, {"alertBody", n.alertBody},
            {"alertAction", n.alertAction},       {"hasAction", n.hasAction},
            {"soundName", n.soundName},           {"userInfo", n.userInfo.toJson()}};
}

// One entry of the file; false for anything that is not a whole notice.
bool fromJson(const nlohmann::json& j, LocalNotification& n) {
    if (!j.is_object() || !j.contains("identifier") || !j["identifier"].is_number_unsigned() ||
        !j.contains("fireDate") || !j["fireDate"].is_number()) {
        return false;
    }
    n.identifier = j["identifier"].get<uint64_t>();
    n.fireDate = j["fireDate"].get<double>();
    auto text = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    n.alertBody = text("alertBody");
    n.alertAction = text("alertAction");
    n.soundName = text("soundName");
    auto has = j.find("hasAction");
    n.hasAction = has == j.end() || !has->is_boolean() || has->get<bool>();
    auto repeat = j.find("repeatInterval");
    n.repeatInterval =
        repeat != j.end() && repeat->is_number_integer() ? repeat->get<int64_t>() : 0;
    auto info = j.find("userInfo");
    n.userInfo = info != j.end() ? CVXValue::fromJson(*info) : CVXValue();
    return n.identifier != 0 && std::isfinite(n.fireDate);
}

// Shows the notice through the desktop's notification service when the
// session has a bus; a desktop without one, or a test, has only the handler.
void showOnDesktop(const LocalNotification& n) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address || n.alertBody.empty()) {
        return;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (n.hasAction && !n.alertAction.empty()) {
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", n.alertAction.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Corvex", 0u, "", "Corvex", n.alertBody.c_str(), &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        log::debug(log::Platform, "no desktop notification service answered");
        g_clear_error(&error);
    }
    g_object_unref(bus);
}

}  // namespace

struct LocalNotificationScheduler::Impl : std::enable_shared_from_this<Impl> {
    std::filesystem::path path;
    dispatch::QueuePtr queue = dispatch::Queue::createSerial("platform.local-notifications");
    mutable std::mutex mutex;
    std::vector<LocalNotification> list;  // earliest first
    uint64_t nextIdentifier = 1;
    uint64_t timerGeneration = 0;
    bool saved = true;
    Handler handler;

    void sortLocked() {
        std::stable_sort(list.begin(), list.end(),
                         [](const LocalNotification& a, const LocalNotification& b) {
                             return fireMicros(a) < fireMicros(b);
                         });
    }

    void saveLocked() {
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& n : list) {
            entries.push_back(toJson(n));
        }
        nlohmann::json doc = {{"nextIdentifier", nextIdentifier}, {"notifications", entries}};
        std::error_code error;
        saved = writeFileAtomically(path, doc.dump(), error);
        if (!saved) {
            log::warn(log::Platform, "local notifications not saved: " + error.message());
        }
    }

    void loadLocked() {
        std::string text;
        if (!readFile(path, text)) {
            return;
        }
        auto doc = CVXValue::parseJsonTree(text);
        if (!doc.is_object()) {
            log::warn(log::Platform, "local notifications file unreadable; starting empty");
            return;
        }
        auto next = doc.find("nextIdentifier");
        if (next != doc.end() && next->is_number_unsigned()) {
            nextIdentifier = std::max<uint64_t>(1, next->get<uint64_t>());
        }
        auto entries = doc.find("notifications");
        if (entries == doc.end() || !entries->is_array()) {
            return;
        }
        const Micros now = nowMicros();
        for (const auto& j : *entries) {
            LocalNotification n;
            if (!fromJson(j, n)) {
                continue;
            }
            if (n.identifier != UINT64_MAX) {
                nextIdentifier = std::max(nextIdentifier, n.identifier + 1);
            }
            if (!holdable(n)) {
                log::warn(log::Platform,
                          "a stored local notification dated past the clock's range "
                          "is dropped");
                continue;
            }
            if (fireMicros(n) <= now && !advanceRepeatLocked(n, now)) {
                continue;
            }
            list.push_back(std::move(n));
        }
        sortLocked();
    }

    // Moves a repeating notice to its first time after `now`; false for one
    // that does not repeat.
    static bool advanceRepeatLocked(LocalNotification& n, Micros now) {
        if (n.repeatInterval <= 0 || n.repeatInterval > kLongestRepeat) {
            return false;
        }
        const Micros step = n.repeatInterval * 1'000'000;
        const Micros fire = fireMicros(n);
        const Micros steps = (now - fire) / step + 1;
        const double next = static_cast<double>(fire + steps * step) / 1e6;
        if (next >= kLatestFireDate) {
            return false;
        }
        n.fireDate = next;
        return true;
    }

    // The next identifier not in use; never 0, which names no notice (and
    // an entry with it is not read back).
    uint64_t takeIdentifierLocked() {
        for (;;) {
            const uint64_t id = nextIdentifier++;
            if (nextIdentifier == 0) {
                nextIdentifier = 1;
            }
            if (id != 0 && std::none_of(list.begin(), list.end(), [id](const LocalNotification& n) {
                    return n.identifier == id;
                })) {
                return id;
            }
        }
    }

    // Arms one delayed block for the earliest notice; an older block finds
    // its generation outdated and does nothing.
    void armLocked() {
        const uint64_t generation = ++timerGeneration;
        if (list.empty()) {
            return;
        }
        const Micros wait =
            std::clamp<Micros>(fireMicros(list.front()) - kDueSlack - nowMicros(), 0, kLongestWait);
        std::weak_ptr<Impl> weak = weak_from_this();
        auto fire = [weak, generation] {
            if (auto self = weak.lock()) {
                self->deliverDue(generation);
            }
        };
        // A notice already due goes out now, also on a clock that stands still.
        if (wait == 0) {
            queue->async(fire);
        } else {
            queue->after(std::chrono::microseconds(wait), fire);
        }
    }

    void deliverDue(uint64_t generation) {
        std::vector<LocalNotification> due;
        Handler deliver;
        {
            std::lock_guard lock(mutex);
            if (generation != timerGeneration) {
                return;
            }
            const Micros now = nowMicros() + kDueSlack;
            std::vector<LocalNotification> rest;
            for (auto& n : list) {
                if (fireMicros(n) > now) {
                    rest.push_back(std::move(n));
                    continue;
                }
                due.push_back(n);
                if (advanceRepeatLocked(n, now)) {
                    rest.push_back(std::move(n));
                }
            }
            list = std::move(rest);
            sortLocked();
            if (!due.empty()) {
                saveLocked();
            }
            armLocked();
            deliver = handler;
        }
        for (const auto& n : due) {
            showOnDesktop(n);
            if (deliver) {
                deliver(n);
            }
        }
    }
};

std::filesystem::path LocalNotificationScheduler::defaultPath() {
    return FilePaths::library() / "LocalNotifications.json";
}

LocalNotificationScheduler::LocalNotificationScheduler(std::filesystem::path path)
    : impl_(std::make_shared<Impl>()) {
    impl_->path = std::move(path);
}

namespace {
// Never destroyed: a worker still running while the process exits may ask
// for the scheduler after the statics are gone.
struct SharedScheduler {
    std::mutex mutex;
    std::shared_ptr<LocalNotificationScheduler> scheduler;
};
SharedScheduler& sharedScheduler() {
    static auto* shared = new SharedScheduler();
    return *shared;
}
}  // namespace

std::shared_ptr<LocalNotificationScheduler> LocalNotificationScheduler::shared() {
    auto path = defaultPath();
    auto& shared = sharedScheduler();
    std::lock_guard lock(shared.mutex);
    if (!shared.scheduler || shared.scheduler->path() != path) {
        shared.scheduler = open(path);
    }
    return shared.scheduler;
}

void LocalNotificationScheduler::resetShared() {
    auto& shared = sharedScheduler();
    std::lock_guard lock(shared.mutex);
    shared.scheduler.reset();
}

const std::filesystem::path& LocalNotificationScheduler::path() const {
    return impl_->path;
}

std::shared_ptr<LocalNotificationScheduler> LocalNotificationScheduler::open(
    std::filesystem::path path) {
    std::shared_ptr<LocalNotificationScheduler> scheduler(
        new LocalNotificationScheduler(std::move(path)));
    auto& impl = *scheduler->impl_;
    std::lock_guard lock(impl.mutex);
    impl.loadLocked();
    impl.armLocked();
    return scheduler;
}

LocalNotificationScheduler::~LocalNotificationScheduler() {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = nullptr;
    ++impl_->timerGeneration;
}

uint64_t LocalNotificationScheduler::schedule(LocalNotification n) {
    if (!holdable(n)) {
        log::warn(log::Platform, "a local notification dated past the clock's range is not kept");
        return 0;
    }
    std::lock_guard lock(impl_->mutex);
    n.identifier = impl_->takeIdentifierLocked();
    const uint64_t identifier = n.identifier;
    impl_->list.push_back(std::move(n));
    impl_->sortLocked();
    impl_->saveLocked();
    impl_->armLocked();
    return identifier;
}

std::vector<LocalNotification> LocalNotificationScheduler::scheduled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->list;
}

void LocalNotificationScheduler::cancel(uint64_t identifier) {
    std::lock_guard lock(impl_->mutex);
    auto& list = impl_->list;
    auto gone = std::remove_if(list.begin(), list.end(), [identifier](const LocalNotification& n) {
        return n.identifier == identifier;
    });
    if (gone == list.end()) {
        return;
    }
    list.erase(gone, list.end());
    impl_->saveLocked();
    impl_->armLocked();
}

void LocalNotificationScheduler::cancelAll() {
    std::lock_guard lock(impl_->mutex);
    impl_->list.clear();
    impl_->saveLocked();
    impl_->armLocked();
}

void LocalNotificationScheduler::setDeliveryHandler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

bool LocalNotificationScheduler::lastSaveSucceeded() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->saved;
}

}  // namespace platform::foundation
