// The system's network reader against a NetworkManager stand-in served on a
// private message bus that the test starts (dbus-daemon), and the settable
// stand-in the rest of the tests use.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/NetworkInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

using platform::net::FixedNetworkInfo;
using platform::net::makeSystemNetworkInfo;
using platform::net::NetworkInfo;

namespace {

// Registration looks its interfaces up here by name, and the signatures must agree with the values
// that method() and property() return: ao for the devices, u, o and ay for the properties.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.NetworkManager">
    <method name="GetDevices"><arg type="ao" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Device">
    <property name="DeviceType" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Device.Wireless">
    <property name="ActiveAccessPoint" type="o" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.AccessPoint">
    <property name="Ssid" type="ay" access="read"/>
  </interface>
</node>)xml";

// A private bus with a NetworkManager of an ethernet device and a Wi-Fi
// device whose access point and name the test sets.
class FakeNetworkManager {
public:
    // Starts the daemon, learns its address through a pipe, then hands over to the serving thread
    // and waits until that has either succeeded or failed. Tests must check ok() before relying on
    // the bus.
    FakeNetworkManager() {
        int fds[2];
        // Both ends close on exec by default. The write end is the exception handed to the daemon,
        // whose command line carries its number.
        if (pipe2(fds, O_CLOEXEC) == 0) {
            bool started = daemon_.start({"dbus-daemon", "--session", "--nofork",
                                          "--print-address=" + std::to_string(fds[1])},
                                         {}, {.keepFd = fds[1]});
            // Closed here before reading, so that the pipe can reach end of file if the daemon
            // dies without writing. With this copy open, the read could wait forever.
            close(fds[1]);
            // The daemon writes its address once it listens.
            address_ = started ? testsupport::readLine(fds[0]) : std::string();
            close(fds[0]);
        }
        // Started even without an address: serve() then reports failure through ready_, and the
        // destructor has a thread to join in either case.
        thread_ = std::thread([this] { serve(); });
        testsupport::waitUntil([this] { return ready_.load() != 0; }, std::chrono::seconds(5));
    }
    ~FakeNetworkManager() {
        if (loop_) {
            g_main_loop_quit(loop_);
        }
        // The thread works on this object's members and closes its bus connection on the way out,
        // so it has to end before the daemon stops and the members go.
        thread_.join();
        daemon_.stop();
    }
    bool ok() const { return ready_ == 1; }
    const std::string& address() const { return address_; }
    // Takes the lock that property() holds while it builds an answer, so a bus call never reads a
    // string half replaced.
    void set(std::string accessPoint, std::string ssid) {
        std::lock_guard lock(mutex_);
        accessPoint_ = std::move(accessPoint);
        ssid_ = std::move(ssid);
    }

private:
    // Runs on its own thread with its own main context. GDBus calls the handlers of an object in
    // the context that was the thread's default at registration, so the push must come first;
    // method() and property() then run here and not on the test's thread.
    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        GError* error = nullptr;
        // The message bus flag makes the connection introduce itself to the daemon, which a bus
        // requires before it accepts a request for a name.
        GDBusConnection* bus = address_.empty()
                                   ? nullptr
                                   : g_dbus_connection_new_for_address_sync(
                                         address_.c_str(),
                                         static_cast<GDBusConnectionFlags>(
                                             G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                         nullptr, nullptr, &error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        bool fine = bus && node;
        if (fine) {
            static const GDBusInterfaceVTable vtable = {
                &FakeNetworkManager::method, &FakeNetworkManager::property, nullptr, {}};
            // Device 2 is listed twice because one path carries both interfaces: the general one
            // with its type and the wireless one with its access point. Device 1 has no wireless
            // entry.
            const char* objects[][2] = {
                {"/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager"},
                {"/org/freedesktop/NetworkManager/Devices/1",
                 "org.freedesktop.NetworkManager.Device"},
                {"/org/freedesktop/NetworkManager/Devices/2",
                 "org.freedesktop.NetworkManager.Device"},
                {"/org/freedesktop/NetworkManager/Devices/2",
                 "org.freedesktop.NetworkManager.Device.Wireless"},
                {"/org/freedesktop/NetworkManager/AccessPoint/5",
                 "org.freedesktop.NetworkManager.AccessPoint"},
            };
            // Registration returns 0 on failure, and the first failure skips the rest. Passing
            // this as user data is how the static property() finds its object.
            for (auto& [path, interface] : objects) {
                fine = fine && g_dbus_connection_register_object(
                                   bus, path, g_dbus_node_info_lookup_interface(node, interface),
                                   &vtable, this, nullptr, nullptr) > 0;
            }
            // The name is requested only after the objects are in place, so a client that finds
            // the name also finds them.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.NetworkManager", 0u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            fine = fine && reply;
            if (reply) {
                g_variant_unref(reply);
            }
        }
        g_clear_error(&error);
        // Set before the loop runs, which is harmless to callers: requests arriving in between
        // wait in the context until the loop takes them.
        ready_ = fine ? 1 : 2;
        if (fine) {
            g_main_loop_run(loop_);
        }
        if (node) {
            g_dbus_node_info_unref(node);
        }
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // GetDevices is the only method declared in the XML, so the name needs no check.
    static void method(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant*, GDBusMethodInvocation* invocation, gpointer) {
        const char* devices[] = {"/org/freedesktop/NetworkManager/Devices/1",
                                 "/org/freedesktop/NetworkManager/Devices/2"};
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ao)", g_variant_new_objv(devices, 2)));
    }

    // Chooses the answer by property name first, then by interface; what is left is the access
    // point's Ssid.
    static GVariant* property(GDBusConnection*, const char*, const char* path,
                              const char* interface, const char* name, GError**, gpointer self) {
        auto* fake = static_cast<FakeNetworkManager*>(self);
        std::lock_guard lock(fake->mutex_);
        std::string p = path;
        if (std::string(name) == "DeviceType") {
            // The last character of the path tells the devices apart: Devices/2 answers 2, Wi-Fi,
            // and Devices/1 answers 1, ethernet.
            return g_variant_new_uint32(p.back() == '2' ? 2 : 1);
        }
        if (std::string(interface) == "org.freedesktop.NetworkManager.Device.Wireless") {
            return g_variant_new_object_path(fake->accessPoint_.c_str());
        }
        // An SSID is raw bytes, sent by length and without a terminator. "船上 Wi-Fi" goes out as 12
        // bytes of UTF-8: two characters of three bytes and six of one.
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, fake->ssid_.data(),
                                         fake->ssid_.size(), 1);
    }

    testsupport::ChildProcess daemon_;
    std::string address_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    // 0 while starting, 1 when serving, 2 when the setup failed.
    std::atomic<int> ready_{0};
    // Guards accessPoint_ and ssid_. The address needs no lock, being written before the thread
    // starts.
    std::mutex mutex_;
    std::string accessPoint_ = "/org/freedesktop/NetworkManager/AccessPoint/5";
    std::string ssid_ = "ShipNet";
};

// The same reader is asked after each change, so it must fetch the name anew each time and not
// keep its first answer.
TEST(NetworkInfoTest, TheWiFiNameComesFromTheNetworkManager) {
    FakeNetworkManager manager;
    ASSERT_TRUE(manager.ok()) << "no private bus (dbus-daemon)";
    auto info = makeSystemNetworkInfo(manager.address());
    EXPECT_EQ(info->currentWifiName(), "ShipNet");
    manager.set("/org/freedesktop/NetworkManager/AccessPoint/5", "船上 Wi-Fi");
    EXPECT_EQ(info->currentWifiName(), "船上 Wi-Fi");
    // The name stays set while the path becomes "/", D-Bus's usual way to say "no object", so the
    // empty result must come from the path.
    manager.set("/", "ShipNet");  // the Wi-Fi device is on no network
    EXPECT_EQ(info->currentWifiName(), "");
}

TEST(NetworkInfoTest, WithoutANetworkManagerTheDeviceIsOnNoWiFi) {
    auto noBus =
        makeSystemNetworkInfo("unix:path=/nonexistent/corvex-bus", std::chrono::milliseconds(200));
    EXPECT_EQ(noBus->currentWifiName(), "");

    auto standIn = std::make_shared<FixedNetworkInfo>("ShipNet", true);
    NetworkInfo::setCurrent(standIn);
    EXPECT_TRUE(NetworkInfo::isWifiConnected());
    standIn->setWifiName("");
    EXPECT_FALSE(NetworkInfo::isWifiConnected());
    NetworkInfo::setCurrent(nullptr);
    EXPECT_NE(NetworkInfo::current(), standIn);
}

}  // namespace
