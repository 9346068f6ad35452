/*
 * Finds the name of the Wi-Fi network in use by asking NetworkManager over D-Bus, and takes
 * reachability from GLib's network monitor. A name lookup goes from the device list to a Wi-Fi
 * device, its active access point and that point's SSID, with a failed step giving an empty name
 * or moving on to the next device. The bus connection is opened on first need and kept between
 * lookups under the object's mutex. The process-wide instance is the one installed through
 * setCurrent, or else a lazily made system one.
 */
#include "platform/net/NetworkInfo.h"

#include <gio/gio.h>

#include <optional>
#include <vector>

#include "platform/log/Log.h"

namespace platform::net {

namespace {

// NetworkManager's names on the bus.
constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWireless = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";
constexpr guint32 kDeviceTypeWifi = 2;

// unique_ptr skips its deleter when it holds null, so g_variant_unref is not reached for a failed
// call.
struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

class SystemNetworkInfo : public NetworkInfo {
public:
    SystemNetworkInfo(std::string busAddress, std::chrono::milliseconds timeLimit)
        : busAddress_(std::move(busAddress)), timeLimit_(static_cast<int>(timeLimit.count())) {}
    ~SystemNetworkInfo() override {
        if (bus_) {
            g_object_unref(bus_);
        }
    }

    // The lock is held across blocking bus calls, so concurrent callers queue up. With two Wi-Fi
    // devices, a lookup can make 1 + 2 * 3 = 7 calls, each with its own time limit.
    std::string currentWifiName() override {
        std::lock_guard lock(mutex_);
        GDBusConnection* bus = p_bus();
        if (!bus) {
            return {};
        }
        Variant devices = p_call(bus, kPath, kManager, "GetDevices", nullptr, "(ao)");
        if (!devices) {
            return {};
        }
        GVariantIter* iter = nullptr;
        const char* device = nullptr;
        std::vector<std::string> paths;
        g_variant_get(devices.get(), "(ao)", &iter);
        // "&o" lends a pointer into the reply instead of allocating a string, hence the copy into
        // paths.
        while (g_variant_iter_next(iter, "&o", &device)) {
            paths.emplace_back(device);
        }
        g_variant_iter_free(iter);
        for (const auto& path : paths) {
            Variant type = p_property(bus, path, kDevice, "DeviceType");
            // A property arrives as a variant of whatever type the service chose, so the type is
            // checked before the typed getter runs.
            if (!type || !g_variant_is_of_type(type.get(), G_VARIANT_TYPE_UINT32) ||
                g_variant_get_uint32(type.get()) != kDeviceTypeWifi) {
                continue;
            }
            Variant ap = p_property(bus, path, kWireless, "ActiveAccessPoint");
            if (!ap || !g_variant_is_of_type(ap.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
                continue;
            }
            std::string apPath = g_variant_get_string(ap.get(), nullptr);
            // NetworkManager gives the path "/" when the device has no active access point.
            if (apPath == "/") {
                continue;
            }
            Variant ssid = p_property(bus, apPath, kAccessPoint, "Ssid");
            if (!ssid || !g_variant_is_of_type(ssid.get(), G_VARIANT_TYPE_BYTESTRING)) {
                continue;
            }
            // An SSID is raw bytes with no terminator, so the string is built from the explicit
            // length and may not be valid UTF-8.
            gsize length = 0;
            auto* bytes = static_cast<const char*>(
                g_variant_get_fixed_array(ssid.get(), &length, sizeof(guchar)));
            if (bytes && length > 0) {
                return std::string(bytes, length);
            }
        }
        return {};
    }

    // Needs neither the mutex nor the bus connection, so it does not wait behind a slow name
    // lookup.
    bool isReachable() override {
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        return monitor && g_network_monitor_get_network_available(monitor);
    }

private:
    // The bus connection, made again after a failure. Under mutex_.
    GDBusConnection* p_bus() {
        if (bus_ && !g_dbus_connection_is_closed(bus_)) {
            return bus_;
        }
        // A closed connection is still owned here, so its reference is dropped before the pointer
        // is replaced.
        if (bus_) {
            g_object_unref(bus_);
            bus_ = nullptr;
        }
        GError* error = nullptr;
        if (busAddress_.empty()) {
            bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        } else {
            bus_ = g_dbus_connection_new_for_address_sync(
                busAddress_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        }
        if (!bus_) {
            // Each later lookup tries to connect again, but the message is logged once per object.
            if (!warned_) {
                platform::log::info(platform::log::Platform,
                                    "network: no system bus, the device counts as off Wi-Fi");
                warned_ = true;
            }
            g_clear_error(&error);
        }
        return bus_;
    }

    // Returns null on an error, a timeout or a reply of another type than replyType. A floating
    // parameters variant is consumed by the call, so callers do not release it.
    Variant p_call(GDBusConnection* bus, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kService, path.c_str(), interface, method, parameters, G_VARIANT_TYPE(replyType),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, timeLimit_, nullptr, &error);
        g_clear_error(&error);
        return Variant(reply);
    }

    Variant p_property(GDBusConnection* bus, const std::string& path, const char* interface,
                       const char* name) {
        Variant reply = p_call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", interface, name), "(v)");
        if (!reply) {
            return nullptr;
        }
        GVariant* value = nullptr;
        // Unpacking "(v)" yields a new reference to the inner value, which therefore outlives the
        // reply.
        g_variant_get(reply.get(), "(v)", &value);
        return Variant(value);
    }

    const std::string busAddress_;
    const int timeLimit_;
    std::mutex mutex_;
    GDBusConnection* bus_ = nullptr;
    bool warned_ = false;
};

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<NetworkInfo>& standIn() {
    static std::shared_ptr<NetworkInfo> info;
    return info;
}

}  // namespace

std::shared_ptr<NetworkInfo> makeSystemNetworkInfo(std::string busAddress,
                                                   std::chrono::milliseconds timeLimit) {
    return std::make_shared<SystemNetworkInfo>(std::move(busAddress), timeLimit);
}

// An installed instance wins over the system one, which is built on the first call that finds none
// and then kept. Passing null to setCurrent brings the system one back.
std::shared_ptr<NetworkInfo> NetworkInfo::current() {
    std::lock_guard lock(currentMutex());
    if (standIn()) {
        return standIn();
    }
    static const std::shared_ptr<NetworkInfo> system = makeSystemNetworkInfo();
    return system;
}

void NetworkInfo::setCurrent(std::shared_ptr<NetworkInfo> info) {
    std::lock_guard lock(currentMutex());
    standIn() = std::move(info);
}

}  // namespace platform::net
