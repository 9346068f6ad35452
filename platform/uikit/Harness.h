// Drives a window as a finger and a keyboard would: taps, double taps, long
// presses, drags and pinches become touches sent through the window; typing,
// deleting, marked text, the return key and the editing keys go to the first
// responder; the wheel scrolls what is under a point; picker rows are
// selected as a flick would. Time moves on the main queue's clock
// (a VirtualClock in tests), and pumpUntil runs the main queue until a
// condition holds. Main thread only; the harness keeps the window alive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Window.h"

namespace platform::uikit {

class PickerView;
class DatePicker;
class TextInput;
enum class EditKey;
class ScrollView;
class TableView;
class CollectionView;
class WebView;
struct IndexPath;
class ShownAlert;
class ViewController;

class Harness {
public:
    explicit Harness(std::shared_ptr<Window> window);
    Window& window() const { return *window_; }

    // Touches at the centre of a view (or a point in window coordinates).
    void tap(const View& view);
    void tapAt(Point point);
    void doubleTap(const View& view);
    void doubleTapAt(Point point);
    void longPress(const View& view, double seconds = 0.6);
    void longPressAt(Point point, double seconds = 0.6);
    // A finger from one point to another in `steps` moves.
    void drag(Point from, Point to, int steps = 5);
    // A finger held down across advances of the clock: pressed on a view's
    // centre (or a point), moved to points, lifted where it last was.
    TouchPtr press(const View& view);
    TouchPtr pressAt(Point point);
    void moveTouch(const TouchPtr& touch, Point to);
    void release(const TouchPtr& touch);
    // Two fingers about a centre, from one distance apart to another.
    void pinch(Point center, double fromDistance, double toDistance, int steps = 5);

    // Keyboard input into the first responder; false when there is none.
    // type() sends one code point at a time, as keys do.
    bool type(const std::string& text);
    bool insertText(const std::string& text);
    bool deleteBackward(int times = 1);
    bool setMarkedText(const std::string& text);
    bool commitMarkedText();
    bool pressReturn();
    // An editing key (caret keys, Delete, Tab, Ctrl+A/C/X/V), Shift held or
    // not; false when there is no first responder input or nothing happened.
    bool pressKey(EditKey key, bool shift = false);
    TextInput* firstResponderInput() const;

    // Selects a row as a flick and stop would: the picker tells its delegate.
    void selectPickerRow(PickerView& picker, int row, int component = 0);
    void selectDate(DatePicker& picker, std::chrono::system_clock::time_point date);

    // Runs the main queue, moving a virtual clock forward in small steps, until
    // `done` holds or `seconds` of (virtual) time have passed.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 5);
    // Lets `seconds` pass, running whatever falls due.
    void advance(double seconds);

    // Lists, as a finger scrolls, taps and swipes them. Rows and items are
    // scrolled into view first; false when there is no such row or item.
    void scrollTo(ScrollView& scrollView, Point offset);
    // The mouse wheel or a touchpad over a point: (dx, dy) points of scrolling
    // for the scroll view under it; false when nothing moved.
    bool scrollWheel(Point at, double dx, double dy);
    bool selectRow(TableView& table, const IndexPath& indexPath);
    // Drags the row to the left and taps the delete button that shows.
    bool swipeToDelete(TableView& table, const IndexPath& indexPath);
    bool selectItem(CollectionView& collection, const IndexPath& indexPath);
    // The shown page goes to an address, as a link or a page's script would.
    void navigate(WebView& webView, const std::string& url);
    // Alerts, sheets and alert controllers on screen: the one on top, a
    // button pressed by its title, text typed into its field; false when
    // nothing matches.
    ShownAlert* shownAlert() const;
    bool pressAlertButton(const std::string& title);
    bool enterAlertText(const std::string& text, size_t field = 0);
    // The screens showing, from the window's root to the one on top
    // (through navigation tops, selected tabs and presented screens).
    std::vector<ViewController*> screensOnTop() const;
    ViewController* topViewController() const;
    bool pressMenuItem(const std::string& title);

private:
    // Runs an action on the first responder's text input and then the main
    // queue; false when no input is first responder.
    bool withInput(const std::function<bool(TextInput&)>& action);
    TouchPtr touchDown(Point p, int tapCount);
    void send(const TouchSet& touches);
    double now() const;

    std::shared_ptr<Window> window_;
};

}  // namespace platform::uikit
