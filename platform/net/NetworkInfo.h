// The device's network as the application sees it: the name of the Wi-Fi
// network it is on and whether any network is reachable. The system's reader
// asks NetworkManager over the system bus and GIO's network monitor; a test
// puts a settable stand-in in its place. Thread-safe; a read of the system
// may wait on the bus for at most its short time limit.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace platform::net {

class NetworkInfo {
public:
    virtual ~NetworkInfo() = default;
    // The name (SSID) of the current Wi-Fi network; empty when the device is
    // not on Wi-Fi or nothing can tell.
    virtual std::string currentWifiName() = 0;
    // Whether the device has a network route to anywhere.
    virtual bool isReachable() = 0;

    // The one the process reads: the stand-in when one is set, else the
    // system's reader.
    static std::shared_ptr<NetworkInfo> current();
    // Null puts the system's reader back.
    static void setCurrent(std::shared_ptr<NetworkInfo> info);
    // On some Wi-Fi network: the current one names one.
    static bool isWifiConnected() { return !current()->currentWifiName().empty(); }
};

// The system's reader. Without a bus or a NetworkManager on it the device
// counts as on no Wi-Fi. `busAddress` empty: the system bus.
std::shared_ptr<NetworkInfo> makeSystemNetworkInfo(
    std::string busAddress = {},
    std::chrono::milliseconds timeLimit = std::chrono::milliseconds(500));

// A stand-in whose answers are set by hand.
class FixedNetworkInfo : public NetworkInfo {
public:
    FixedNetworkInfo(std::string wifiName, bool reachable)
        : wifiName_(std::move(wifiName)), reachable_(reachable) {}
    std::string currentWifiName() override {
        std::lock_guard lock(mutex_);
        return wifiName_;
    }
    bool isReachable() override {
        std::lock_guard lock(mutex_);
        return reachable_;
    }
    void setWifiName(std::string name) {
        std::lock_guard lock(mutex_);
        wifiName_ = std::move(name);
    }
    void setReachable(bool reachable) {
        std::lock_guard lock(mutex_);
        reachable_ = reachable;
    }

private:
    std::mutex mutex_;
    std::string wifiName_;
    bool reachable_;
};

}  // namespace platform::net
