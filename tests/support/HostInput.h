#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/WindowHost.h"
#include "platform/uikit/Responder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

namespace testsupport {

// Turns the window host's loop (never blocking) until `done`, or `limit`.
inline bool iterateHostUntil(platform::host::WindowHost& host, const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil(
        [&] {
            if (done()) {
                return true;
            }
            host.iterate(false);
            return false;
        },
        limit);
}

// Runs xdotool with points given in the window's coordinates as "@x,y",
// turned into the display's, then lets the X events arrive and run. False
// when xdotool failed.
inline bool xdotoolOnWindow(const VirtualDisplay& display, platform::host::WindowHost& host,
                            const std::string& args) {
    auto origin = host.screenOrigin();
    std::string out, rest = args;
    for (size_t at; (at = rest.find('@')) != std::string::npos;) {
        size_t comma = rest.find(',', at), end = rest.find(' ', comma);
        int x = std::stoi(rest.substr(at + 1, comma - at - 1));
        int y = std::stoi(rest.substr(comma + 1, end - comma - 1));
        out += rest.substr(0, at) + std::to_string(int(origin.x) + x) + " " +
               std::to_string(int(origin.y) + y);
        rest = end == std::string::npos ? "" : rest.substr(end);
    }
    const bool ran = std::system(("xdotool " + out + rest).c_str()) == 0;
    display.settle();
    for (int i = 0; i < 10; ++i) {
        host.iterate(false);
        usleep(3000);
    }
    return ran;
}

// One X server for a suite's cases, and the window host a case opens on it;
// after each case no field keeps the keyboard.
class WindowHostSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay; }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        display_->use();
    }
    void TearDown() override {
        if (auto* first = platform::uikit::Responder::firstResponder()) {
            first->resignFirstResponder();
        }
    }
    bool iterateUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(10)) {
        return iterateHostUntil(*host, done, limit);
    }
    // xdotool with points in the window's coordinates ("@x,y").
    void xdo(const std::string& args) {
        ASSERT_TRUE(xdotoolOnWindow(*display_, *host, args)) << args;
    }

    static inline VirtualDisplay* display_ = nullptr;
    std::unique_ptr<platform::host::WindowHost> host;
};

}  // namespace testsupport
