// The ship Wi-Fi check: while the application is active the checker compares
// the current Wi-Fi name with the ship's, at once and every 30 s, and covers
// the window with the no-Wi-Fi banner while they differ. The banner's class
// also offers the ship-network probe the login and call screens run before
// acting. Main queue only, except the probe and the Wi-Fi name, which any
// thread may read.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Timer.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/View.h"

inline constexpr const char* kCVXCheckNetworkResultNotification = "CHECK_NETWORK_RELUST";

class CVXNoWifiView;

class CVXNoWifiViewDelegate {
public:
    virtual ~CVXNoWifiViewDelegate() = default;
    virtual void noWifiView(CVXNoWifiView& view, platform::uikit::Button& button) = 0;
};

class CVXNoWifiView : public platform::uikit::View {
public:
    // The banner as its nib lays it out, hidden state as made (shown).
    static std::shared_ptr<CVXNoWifiView> loadFromNib();
    using View::View;

    platform::uikit::Button* againButton() const { return again_.get(); }
    platform::uikit::Button* cancelButton() const { return cancel_.get(); }
    void setDelegate(std::weak_ptr<CVXNoWifiViewDelegate> d) { delegate_ = std::move(d); }

    void awakeFromNib() override;
    // Slides the banner in from below or out, over 0.3 s.
    void isShow(bool show);
    void againButtonAction(platform::uikit::Button& button);
    void cancelButtonAction(platform::uikit::Button& button);

    // The ship-network probe: fetches the ship's help page on the calling
    // thread; "wifi" when a non-empty page came back, otherwise posts
    // CHECK_NETWORK_RELUST with the mode and gives nothing.
    static std::optional<std::string> checkNetShow(int mode);
    static std::optional<std::string> checkNetShow(int mode, const std::string& helpAddress);

private:
    std::shared_ptr<platform::uikit::Button> again_, cancel_;
    std::weak_ptr<CVXNoWifiViewDelegate> delegate_;
};

class CVXCheckNetwork : public CVXNoWifiViewDelegate,
                        public std::enable_shared_from_this<CVXCheckNetwork> {
public:
    // Takes the application delegate's preferred Wi-Fi name.
    static std::shared_ptr<CVXCheckNetwork> create();
    static std::shared_ptr<CVXCheckNetwork> create(std::string preferredSSID);
    ~CVXCheckNetwork() override;

    // The current Wi-Fi network's name; nothing when not on Wi-Fi.
    static std::optional<std::string> fetchSSIDInfo();
    static bool isWifiConnected();
    // The banner shared by every checker; null until one needed it.
    static std::shared_ptr<CVXNoWifiView> sharedNoWifiView();
    // Forgets the banner (for tests that start from a fresh process's state).
    static void resetSharedNoWifiView();

    const std::string& preferredSSID() const { return preferredSSID_; }
    void detectWifiOnce();
    // Starts the 30 s check (and checks at once); false without a name.
    bool detectWifi();
    void stopDetect();
    bool isNoWifiViewHidden() const;
    void reAddNoWifiView();
    void showNoWifiView();
    void p_isCorvexWifi();

    void noWifiView(CVXNoWifiView& view, platform::uikit::Button& button) override;

private:
    explicit CVXCheckNetwork(std::string preferredSSID)
        : preferredSSID_(std::move(preferredSSID)) {}
    // Makes the banner when there is none and puts it on top of the key window.
    void p_placeBanner();
    static void p_showBanner(CVXNoWifiView& banner);

    std::string preferredSSID_;
    std::shared_ptr<platform::dispatch::Timer> wifiTimer_;
};
