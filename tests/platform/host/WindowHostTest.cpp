// The desktop window on a virtual display: it shows the rendered screen and a
// real click on it becomes a tap on the button underneath.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/host/WindowHost.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ViewController.h"

namespace {

using namespace platform::uikit;
using platform::host::WindowHost;

// An X server of its own, stopped by its pid.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x800x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        char c;
        while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

bool iterateUntil(WindowHost& host, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        host.iterate(false);
        usleep(2000);
    }
    return true;
}

TEST(WindowHost, ShowsTheScreenAndTakesAClick) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);

    auto root = std::make_shared<ViewController>();
    auto panel = View::create({0, 0, 320, 100});
    panel->setBackgroundColor(Color::rgba(0, 0, 1));
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({60, 200, 200, 60});
    button->setBackgroundColor(Color::rgba(0, 1, 0));
    button->setTitle("Tap", ControlStateNormal);
    int taps = 0;
    button->addHandler(
        [&](Control&, uint32_t) {
            ++taps;
            panel->setBackgroundColor(Color::rgba(1, 0, 0));
        },
        ControlEventTouchUpInside);
    root->view()->addSubview(panel);
    root->view()->addSubview(button);
    auto window = Window::create({0, 0, 320, 568});
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto host = WindowHost::open(window, "corvex-window-test");
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(iterateUntil(*host, [&] { return host->displayedPixel(160, 50) == 0x0000ffu; }))
        << "the rendered screen shows in the window";
    EXPECT_EQ(host->displayedPixel(70, 205), 0x00ff00u);

    auto origin = host->screenOrigin();
    std::string click = "xdotool mousemove --sync " + std::to_string(int(origin.x) + 160) + " " +
                        std::to_string(int(origin.y) + 230) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(iterateUntil(*host, [&] {
        return taps == 1 && host->displayedPixel(160, 50) == 0xff0000u;
    })) << "the click tapped the button and the window drew the change";
    EXPECT_EQ(taps, 1);

    // Idle: nothing is due, so nothing is drawn again.
    for (int i = 0; i < 20; ++i) {
        host->iterate(false);
        usleep(5000);
    }
    uint64_t draws = host->drawCount();
    for (int i = 0; i < 40; ++i) {
        host->iterate(false);
        usleep(5000);
    }
    EXPECT_EQ(host->drawCount(), draws);
}

}  // namespace
