// The desktop host: a GTK 3 window the size of the screen that shows the
// application's window and every other shown window by level, with the
// status bar where a phone has it. Mouse presses and drags become touches of
// the topmost shown window under the press (a drag stays with the window it
// began in), the wheel and touchpad scroll the scroll view under the pointer,
// typed keys reach the first responder through GTK's input method (so
// composed and Chinese input works), the caret, Delete, Tab and Ctrl+A/C/X/V
// keys are the first responder's editing keys, the pasteboard's text and
// picture are the desktop clipboard's, the computer's keyboard covers none
// of the window (the screens hear a keyboard of no height; an input view
// still shows), and GTK's loop drains our main queue, so blocks, timers and
// input share one thread and the process sleeps while nothing is due. Main thread only; one host at
// a time; the host keeps the window alive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace platform::host {

class WindowHost {
public:
    // Null when there is no display to open a window on.
    static std::unique_ptr<WindowHost> open(std::shared_ptr<uikit::Window> window,
                                            const std::string& title = "Corvex");
    // The pixels per point the window will be drawn at on the display (1, or
    // 2 on a fine display); 0 when there is no display. Sets GTK up on the
    // display, as open() does, so it may be asked first.
    static double displayScale();
    // Makes the web views' browser ready before any page is asked for: its
    // module is mapped on a thread of the global queue, then, on the main
    // queue, the browsing context starts its processes with a blank page in
    // a browser view that the first web view's backend takes over, so its
    // first page waits for none of that. Called once the window has drawn
    // its first frame; a run without a window never loads the browser.
    static void prepareWebEngine();
    // The name a screen goes by in the window's state (its class name
    // without namespaces), for a harness that waits for it.
    static std::string screenName(const uikit::ViewController& screen);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Runs GTK's loop until the window is closed or stop() is called.
    void run();
    void stop();
    // One turn of GTK's loop; waits for something to happen when `mayBlock`.
    void iterate(bool mayBlock);

    // Where the window's top-left corner is on the display, and how many
    // times the tree was drawn into it.
    graphics::Point screenOrigin() const;
    uint64_t drawCount() const;
    // The window's pixel as shown on the display (0xRRGGBB), read back
    // from the display.
    std::optional<uint32_t> displayedPixel(int x, int y) const;

    struct Impl;

private:
    explicit WindowHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::host
