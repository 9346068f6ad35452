/*
 * Shows the application's view tree in one GTK window and feeds GTK's mouse, wheel, key and
 * input-method signals back into it as toolkit events. Opening a host builds the widgets and then
 * installs process-wide hooks (main-queue wake-up, clipboard, keyboard height, web view factory);
 * destroying it takes them out again before the widgets go. Handlers that pass input on to the
 * tree finish by draining the main queue, laying out the windows and queueing a redraw. Work
 * queued elsewhere gets the same treatment from an idle callback. Apart from the drain flag, the
 * state here belongs to the GTK thread.
 */
#include "platform/host/WindowHost.h"

#include <cxxabi.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/host/WebKitBackend.h"
#include "platform/host/WindowProperty.h"
#include "platform/log/Log.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/Window.h"

namespace platform::host {

namespace {

// Set from any thread when main-queue work arrives; the idle callback that
// drains the queue clears it first, so no wake-up is lost.
std::atomic<bool> g_drainScheduled{false};
// The open host, or null. It makes a second open fail, and it is how the idle drain, which carries
// no data pointer, finds its host: a drain that outlives the host sees null here and draws
// nothing.
WindowHost::Impl* g_host = nullptr;

// Seconds as a double on the dispatch clock; touches and the events that carry them are stamped
// from this one time base.
double now() {
    return std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
}

// The desktop clipboard behind the pasteboard's text and picture.
class ClipboardBackend : public uikit::PasteboardBackend {
public:
    // A picture another program put on the clipboard, read by our own
    // decoder from its encoded form, so one whose header declares more
    // pixels than any picture we take is refused before it is decoded.
    std::shared_ptr<graphics::Image> readImage() override {
        GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // PNG is asked for first; JPEG is tried only when there is no PNG or it does not decode.
        for (const char* type : {"image/png", "image/jpeg"}) {
            // The wait runs the main loop, so timers, redraws and queued work may run before this
            // returns.
            GtkSelectionData* data =
                gtk_clipboard_wait_for_contents(c, gdk_atom_intern_static_string(type));
            if (!data) {
                continue;
            }
            // The length is negative when the transfer failed and zero when it was empty; both
            // give no bitmap, and the next type is tried.
            const int length = gtk_selection_data_get_length(data);
            std::shared_ptr<image::Image> bitmap =
                length > 0 ? image::Image::fromData(std::string_view(
                                 reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                 size_t(length)))
                           : nullptr;
            // The decoder was handed a view into this buffer, so it is freed only after the
            // decoding call has returned.
            gtk_selection_data_free(data);
            if (bitmap) {
                return graphics::Image::withBitmap(std::move(bitmap));
            }
        }
        return nullptr;
    }
    void writeImage(const graphics::Image& picture) override {
        const auto& bitmap = picture.bitmap();
        if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) {
            return;
        }
        // The pixbuf does not copy the pixels it is given. They live in a heap copy of their own
        // that the pixbuf's destroy callback deletes, since the clipboard may keep the picture
        // long after this call. Rows are tightly packed RGBA, hence a stride of four bytes times
        // the width.
        auto* rgba = new image::Image::Bytes(bitmap->rgbaData());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            rgba->data(), GDK_COLORSPACE_RGB, TRUE, 8, bitmap->width(), bitmap->height(),
            bitmap->width() * 4,
            [](guchar*, gpointer data) { delete static_cast<image::Image::Bytes*>(data); }, rgba);
        gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
        // Drops only our own reference; the clipboard holds its own.
        g_object_unref(pixbuf);
    }

    std::optional<std::string> readString() override {
        GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // This too turns the main loop while it waits. Null means the clipboard has no text, which
        // callers can tell from an empty string.
        gchar* text = gtk_clipboard_wait_for_text(c);
        if (!text) {
            return std::nullopt;
        }
        std::string out(text);
        g_free(text);
        return out;
    }
    void writeString(const std::string& text) override {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                               gint(text.size()));
    }
};

}  // namespace

// The host's state and its GTK signal handlers. The signals, the minute timer and the web view
// factory hold its raw address, so it must stay in place and outlive them; moving the unique_ptr
// that owns it does not move it.
struct WindowHost::Impl {
    std::shared_ptr<uikit::Window> window;
    // The three widget pointers are set together when the host opens and cleared together in
    // onDestroy, so null means the window is gone and must be checked before use.
    GtkWidget* gtkWindow = nullptr;
    // Holds the drawn tree and, above it, the web views' browser views.
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    // Our own reference, not the window's: it is released in the destructor after the window has
    // been destroyed.
    GtkIMContext* im = nullptr;
    // Set from a primary-button press to its release; without it, motion and release events do
    // nothing to the tree.
    uikit::TouchPtr touch;
    // The window the touch began in: the whole sequence goes to it.
    std::weak_ptr<uikit::View> touchWindow;
    uint64_t draws = 0;
    // True only inside run's gtk_main, so that nothing quits a loop this host did not start.
    bool running = false;
    // Button and key releases handled so far, for the window's state.
    uint64_t inputs = 0;
    // Read once when the host is made; only the exact value "1" turns publishing on.
    const bool publishState = [] {
        const char* v = std::getenv("CORVEX_WINDOW_STATE");
        return v && std::string(v) == "1";
    }();
    // The text last written, so that an unchanged state costs no property write.
    std::string publishedState;

    // Layout comes first so that the browser views are placed from settled frames. The draw is
    // only queued, so several calls in one turn can end in a single paint.
    void redraw() {
        if (area) {
            // The browser views lie over the drawn tree: each shows only
            // while nothing drawn lies over its page, as the tree is now.
            for (uikit::Window* w : uikit::Window::windows()) {
                // Layout can run code that drops the window's last other owner; this reference
                // keeps it until layout returns.
                auto keep = w->weak_from_this().lock();
                w->layoutIfNeeded();
            }
            uikit::WebView::placeAll();
            gtk_widget_queue_draw(area);
            if (publishState) {
                publish();
            }
        }
    }

    // With CORVEX_WINDOW_STATE=1 the window tells a desktop harness, in its
    // X property _CORVEX_WINDOW_STATE, how many releases it has handled,
    // whether a screen is still sliding, and the screens shown from the
    // root up ("inputs=12 settled=1 screens=A B C"): a harness that waits
    // for its tap to be handled and the screens to settle never taps a
    // screen that is still moving in.
    void publish() {
        std::string state = "inputs=" + std::to_string(inputs) + " settled=" +
                            (uikit::ViewController::transitionInFlight() ? "0" : "1") +
                            " screens=" + shownScreens();
        GdkWindow* shown = gtkWindow ? gtk_widget_get_window(gtkWindow) : nullptr;
        // publishedState is left alone when there is no GDK window yet, so the same text is still
        // written by a later call.
        if (state == publishedState || !shown) {
            return;
        }
        publishedState = state;
        setWindowTextProperty(shown, "_CORVEX_WINDOW_STATE", state);
    }

    // Each screen that shows, containers and what they show, then what
    // each presents over it.
    std::string shownScreens() const {
        std::string names;
        uikit::ViewController* screen = window ? window->rootViewController().get() : nullptr;
        while (screen) {
            // A tab controller A showing a navigation controller B whose top screen is C gives "A
            // B C" before anything presented is looked at.
            names += (names.empty() ? "" : " ") + WindowHost::screenName(*screen);
            uikit::ViewController* inside = nullptr;
            if (auto* tabs = dynamic_cast<uikit::TabBarController*>(screen)) {
                inside = tabs->selectedViewController();
            } else if (auto* nav = dynamic_cast<uikit::NavigationController*>(screen)) {
                inside = nav->topViewController();
            }
            if (inside) {
                screen = inside;
                continue;
            }
            // What the outermost screen of this level presents.
            uikit::ViewController* level = screen;
            // A presentation is looked up on the outermost container, so the walk climbs back:
            // from C through B to A, then goes on with what A presents. It ends when a level
            // presents nothing.
            while (level->parentViewController()) {
                level = level->parentViewController();
            }
            screen = level->presentedViewController();
        }
        return names;
    }

    // The queue is drained before the redraw so that work the input caused already shows in the
    // frame it leads to.
    void afterInput() {
        dispatch::drainMainQueue();
        redraw();
        // The input method's candidates show beside the caret.
        if (uikit::TextInput* in = input(); in && im) {
            // The input method takes this rectangle in the coordinates of its client window, which
            // is the drawing area's.
            graphics::Rect c = in->convertRectToView(in->caretRect(), nullptr);
            GdkRectangle r{int(c.origin.x), int(c.origin.y), 1, int(c.size.height)};
            gtk_im_context_set_cursor_location(im, &r);
        }
    }

    // Null when nothing has the focus or the first responder is not a text input. Handlers ask
    // again for each event, since the focus can move between them.
    uikit::TextInput* input() const {
        return dynamic_cast<uikit::TextInput*>(uikit::Responder::firstResponder());
    }

    // The shown window on top at a point (windows of their own, as the
    // picture viewer, over the application's); the application's window
    // when none takes it.
    std::shared_ptr<uikit::Window> windowAt(graphics::Point p) const {
        // The raw pointer becomes a shared one so that callers hold the window through the whole
        // event. The fallback is never null, because open refuses a null window, and callers use
        // the result unchecked.
        uikit::Window* w = uikit::Window::windowAtPoint(p);
        auto shown =
            w ? std::dynamic_pointer_cast<uikit::Window>(w->weak_from_this().lock()) : nullptr;
        return shown ? shown : window;
    }

    void sendTouch(uikit::TouchPhase phase, double x, double y) {
        if (!touch) {
            return;
        }
        // The cast is sound because onPress stores nothing but windows here. If that window has
        // died since, the touch is still updated, in screen coordinates, but no event is sent.
        auto target = std::static_pointer_cast<uikit::Window>(touchWindow.lock());
        touch->update(phase, target ? target->pointFromSuperview({x, y}) : graphics::Point{x, y},
                      now());
        if (target) {
            target->sendEvent(uikit::Event{{touch}, now()});
        }
        // Cleared only after the event has gone out, since the last event still carries the touch.
        // A later motion then finds no touch and is ignored.
        if (phase == uikit::TouchPhase::Ended || phase == uikit::TouchPhase::Cancelled) {
            touch.reset();
            touchWindow.reset();
        }
        afterInput();
    }

    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // White goes down first, so whatever the tree leaves uncovered is not left over from
        // before.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        auto context = graphics::makeContext(cr);
        uikit::Application::sharedApplication().drawScreen(*context);
        if (++self->draws == 1) {
            // Written at once: the start-up bench waits for this line.
            log::info(log::Platform, "window: first frame drawn");
            log::flush();
        }
        // TRUE ends the signal here, so no further draw handler paints over the tree.
        return TRUE;
    }

    // The status bar's clock changes once a minute: one redraw just after
    // each minute turns, and nothing in between.
    static gboolean onMinute(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->redraw();
        // Each wait is measured afresh from the system clock, so delays do not add up. The new
        // timer's id replaces that of this one, which ends by returning G_SOURCE_REMOVE.
        self->scheduleMinute();
        return G_SOURCE_REMOVE;
    }

    // The pending timer's id, which the destructor needs to cancel it.
    guint minuteTimer = 0;
    void scheduleMinute() {
        auto since = dispatch::clock()->systemNow().time_since_epoch();
        // Milliseconds into the current minute. At 42.3 s past, this is 42300 and the wait is
        // 60000 - 42300 + 50 = 17750 ms, which lands 50 ms after the turn; the margin keeps the
        // redraw from coming just before it.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 60000;
        minuteTimer = g_timeout_add(guint(60000 - ms + 50), onMinute, this);
    }

    // One notch of a mouse wheel, in points.
    static constexpr double kWheelStep = 40;

    // Turns each kind of scroll event into a number of notches and then into points: one notch
    // down is (0, 1), so 40 points. The window under the pointer gets it, whether or not a touch
    // is under way.
    static gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        double dx = 0, dy = 0;
        switch (e->direction) {
            case GDK_SCROLL_UP:
                dy = -1;
                break;
            case GDK_SCROLL_DOWN:
                dy = 1;
                break;
            case GDK_SCROLL_LEFT:
                dx = -1;
                break;
            case GDK_SCROLL_RIGHT:
                dx = 1;
                break;
            case GDK_SCROLL_SMOOTH:
                // Touchpads and fine wheels report fractions of a notch: a delta of 0.25 becomes
                // 10 points. If the event has no deltas, both stay zero.
                gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy);
                break;
        }
        // Shift turns a plain wheel sideways.
        if ((e->state & GDK_SHIFT_MASK) && dx == 0) {
            // A notch down, (0, 1), becomes (1, 0). A device that already gives a sideways part is
            // left as it is.
            std::swap(dx, dy);
        }
        auto target = self->windowAt({e->x, e->y});
        target->scrollWheel(target->pointFromSuperview({e->x, e->y}), dx * kWheelStep,
                            dy * kWheelStep);
        self->afterInput();
        return TRUE;
    }

    static gboolean onPress(GtkWidget* w, GdkEventButton* e, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Done for every button, before the press is sorted out, so that any click on the drawn
        // tree brings the keyboard back from a browser view.
        gtk_widget_grab_focus(w);
        // GTK reports a double click as an extra GDK_2BUTTON_PRESS after the second plain press;
        // taking it as well would begin two touches for one press.
        if (e->button != 1 || e->type != GDK_BUTTON_PRESS) {
            return TRUE;
        }
        // Touches are in the coordinates of the window they go to.
        auto target = self->windowAt({e->x, e->y});
        self->touchWindow = target;
        // The touch must land on the views as they are now, so pending layout is done before the
        // event is delivered.
        target->layoutIfNeeded();
        self->touch = std::make_shared<uikit::Touch>();
        self->touch->update(uikit::TouchPhase::Began, target->pointFromSuperview({e->x, e->y}),
                            now());
        target->sendEvent(uikit::Event{{self->touch}, now()});
        self->afterInput();
        return TRUE;
    }

    // The area asks for motion with button 1 held only, so these are drags; sendTouch still drops
    // them when no touch has begun.
    static gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
        static_cast<Impl*>(data)->sendTouch(uikit::TouchPhase::Moved, e->x, e->y);
        return TRUE;
    }

    static gboolean onRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
        // Counted before the touch is sent, so the state published at the end of sendTouch already
        // includes this release. Releases of other buttons count too, but show only at the next
        // publish.
        ++static_cast<Impl*>(data)->inputs;
        if (e->button == 1) {
            static_cast<Impl*>(data)->sendTouch(uikit::TouchPhase::Ended, e->x, e->y);
        }
        return TRUE;
    }

    // Serves both presses and releases. A key is offered to the input method, then to the alert on
    // top, then to the focused field as an editing key; the first to take it ends the search, and
    // FALSE hands it back to GTK.
    static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (e->type == GDK_KEY_RELEASE) {
            ++self->inputs;
            // A release usually goes no further than the input method and causes no redraw, so the
            // new count is published here.
            if (self->publishState) {
                self->publish();
            }
        }
        // The input method sees releases as well as presses, and comes first so that it can
        // compose. Plain typed characters do not reach the code below when it takes them: they
        // come back through onCommit.
        if (gtk_im_context_filter_keypress(self->im, e)) {
            return TRUE;
        }
        if (e->type != GDK_KEY_PRESS) {
            return FALSE;
        }
        // An alert on top answers Return and Escape before any field under
        // it (or in it) does.
        const bool escape = e->keyval == GDK_KEY_Escape;
        // Only the last alert in the list is asked. If it has no use for the key, the key goes on
        // to the focused field.
        if ((escape || e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) &&
            !(e->state & GDK_CONTROL_MASK) && !uikit::ShownAlert::shown().empty() &&
            uikit::ShownAlert::shown().back()->pressButtonForKey(escape)) {
            self->afterInput();
            return TRUE;
        }
        uikit::TextInput* in = self->input();
        if (!in) {
            return FALSE;
        }
        // Handling a key may remove the field from its screen; this keeps it alive until the call
        // returns.
        auto keep = in->shared_from_this();
        const bool shift = e->state & GDK_SHIFT_MASK;
        std::optional<uikit::EditKey> key;
        if (e->state & GDK_CONTROL_MASK) {
            // Lower-cased so that the shortcuts also work with Caps Lock on or Shift held.
            switch (gdk_keyval_to_lower(e->keyval)) {
                case GDK_KEY_a:
                    key = uikit::EditKey::SelectAll;
                    break;
                case GDK_KEY_c:
                    key = uikit::EditKey::Copy;
                    break;
                case GDK_KEY_x:
                    key = uikit::EditKey::Cut;
                    break;
                case GDK_KEY_v:
                    key = uikit::EditKey::Paste;
                    break;
                default:
                    break;
            }
        } else {
            switch (e->keyval) {
                case GDK_KEY_BackSpace:
                    key = uikit::EditKey::Backspace;
                    break;
                case GDK_KEY_Delete:
                case GDK_KEY_KP_Delete:
                    key = uikit::EditKey::Delete;
                    break;
                case GDK_KEY_Return:
                case GDK_KEY_KP_Enter:
                    key = uikit::EditKey::Return;
                    break;
                case GDK_KEY_Left:
                case GDK_KEY_KP_Left:
                    key = uikit::EditKey::Left;
                    break;
                case GDK_KEY_Right:
                case GDK_KEY_KP_Right:
                    key = uikit::EditKey::Right;
                    break;
                case GDK_KEY_Home:
                case GDK_KEY_KP_Home:
                    key = uikit::EditKey::Home;
                    break;
                case GDK_KEY_End:
                case GDK_KEY_KP_End:
                    key = uikit::EditKey::End;
                    break;
                case GDK_KEY_Tab:
                    key = shift ? uikit::EditKey::BackTab : uikit::EditKey::Tab;
                    break;
                // X usually sends this key value for Shift+Tab, so it means BackTab without a look
                // at the shift state.
                case GDK_KEY_ISO_Left_Tab:
                    key = uikit::EditKey::BackTab;
                    break;
                default:
                    break;
            }
        }
        if (!key) {
            return FALSE;
        }
        in->keyPressed(*key, shift);
        self->afterInput();
        return TRUE;
    }

    // Finished text from the input method, whether a plain character or a composed one. With no
    // field focused it is dropped.
    static void onCommit(GtkIMContext*, gchar* text, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (uikit::TextInput* in = self->input()) {
            auto keep = in->shared_from_this();
            in->insertText(text);
            self->afterInput();
        }
    }

    static void onPreedit(GtkIMContext* im, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gchar* text = nullptr;
        gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
        if (uikit::TextInput* in = self->input()) {
            auto keep = in->shared_from_this();
            // An empty string is passed on too: that is how the field learns that composing has
            // ended or been cancelled.
            in->setMarkedText(text ? text : "");
            self->afterInput();
        }
        // The string is ours to free, whether or not a field took it.
        g_free(text);
    }

    // Both focus signals come here, and the event's flag tells them apart. FALSE lets GTK's own
    // focus handling run as well.
    static gboolean onFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->im) {
            return FALSE;
        }
        if (e->in) {
            gtk_im_context_focus_in(self->im);
        } else {
            gtk_im_context_focus_out(self->im);
        }
        return FALSE;
    }

    // Runs when the user closes the window and when the destructor destroys it. The host itself
    // lives on: with the pointers cleared, redraws and window queries find nothing to do.
    static void onDestroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->gtkWindow = nullptr;
        self->overlay = nullptr;
        self->area = nullptr;
        if (self->running) {
            gtk_main_quit();
        }
    }

    static gboolean drainOnce(gpointer) {
        g_drainScheduled = false;
        dispatch::drainMainQueue();
        if (g_host) {
            g_host->redraw();
        }
        return G_SOURCE_REMOVE;
    }
};

std::string WindowHost::screenName(const uikit::ViewController& screen) {
    // typeid on a reference to a polymorphic object names its real class, not the declared
    // ViewController.
    const char* mangled = typeid(screen).name();
    int status = 0;
    // The demangled text comes from malloc, so it must be released with free and not delete.
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && plain ? plain.get() : mangled;
    // Keeps what follows the last "::", so "platform::uikit::NavigationController" becomes
    // "NavigationController". If demangling failed, the mangled name is used.
    auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Zero means that no display can be reached. Usable before any window is open, since it
// initialises GTK itself and doing so again is harmless.
double WindowHost::displayScale() {
    if (!gtk_init_check(nullptr, nullptr)) {
        return 0;
    }
    GdkWindow* root = gdk_get_default_root_window();
    return root ? gdk_window_get_scale_factor(root) : 0;
}

// Gives null, with no hook installed, when there is no window to show, when a host is already
// open, or when there is no display.
std::unique_ptr<WindowHost> WindowHost::open(std::shared_ptr<uikit::Window> window,
                                             const std::string& title) {
    if (!window || g_host) {
        return nullptr;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        log::warn(log::Platform, "no display for the window");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->window = std::move(window);
    graphics::Rect screen = uikit::Screen::mainScreen().bounds();
    impl->window->setFrame(screen);

    impl->gtkWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl->gtkWindow), title.c_str());
    // The widget is sized from the screen's bounds, and a fixed size keeps pointer positions equal
    // to screen points.
    gtk_window_set_resizable(GTK_WINDOW(impl->gtkWindow), FALSE);
    gtk_window_move(GTK_WINDOW(impl->gtkWindow), 0, 0);
    impl->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(impl->area, int(screen.width()), int(screen.height()));
    // A drawing area does not accept the focus by default, and without it no key events would
    // arrive.
    gtk_widget_set_can_focus(impl->area, TRUE);
    // Nor does it receive these events unless they are asked for.
    gtk_widget_add_events(impl->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_BUTTON1_MOTION_MASK | GDK_KEY_PRESS_MASK |
                                          GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                          GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    impl->overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(impl->overlay), impl->area);
    gtk_container_add(GTK_CONTAINER(impl->gtkWindow), impl->overlay);
    // Still valid after impl is moved into the host below, as only the owning pointer moves.
    Impl* raw = impl.get();
    g_signal_connect(impl->area, "draw", G_CALLBACK(Impl::onDraw), raw);
    g_signal_connect(impl->area, "button-press-event", G_CALLBACK(Impl::onPress), raw);
    g_signal_connect(impl->area, "button-release-event", G_CALLBACK(Impl::onRelease), raw);
    g_signal_connect(impl->area, "motion-notify-event", G_CALLBACK(Impl::onMotion), raw);
    g_signal_connect(impl->area, "scroll-event", G_CALLBACK(Impl::onScroll), raw);
    g_signal_connect(impl->area, "key-press-event", G_CALLBACK(Impl::onKey), raw);
    g_signal_connect(impl->area, "key-release-event", G_CALLBACK(Impl::onKey), raw);
    g_signal_connect(impl->area, "focus-in-event", G_CALLBACK(Impl::onFocus), raw);
    g_signal_connect(impl->area, "focus-out-event", G_CALLBACK(Impl::onFocus), raw);
    g_signal_connect(impl->gtkWindow, "destroy", G_CALLBACK(Impl::onDestroy), raw);

    impl->im = gtk_im_multicontext_new();
    g_signal_connect(impl->im, "commit", G_CALLBACK(Impl::onCommit), raw);
    g_signal_connect(impl->im, "preedit-changed", G_CALLBACK(Impl::onPreedit), raw);
    gtk_widget_show_all(impl->gtkWindow);
    // Only after the widgets are shown does the area have a GDK window to give to the input
    // method.
    gtk_im_context_set_client_window(impl->im, gtk_widget_get_window(impl->area));
    gtk_widget_grab_focus(impl->area);

    g_host = raw;
    dispatch::setMainQueueWakeHandler([] {
        // Only the wake-up that turns the flag on adds an idle source, so a burst of queued work
        // causes one drain. Adding a source is allowed from any thread; the default priority keeps
        // the drain level with GTK's events instead of behind redraws.
        if (!g_drainScheduled.exchange(true)) {
            g_idle_add_full(G_PRIORITY_DEFAULT, Impl::drainOnce, nullptr, nullptr);
        }
    });
    uikit::Pasteboard::generalPasteboard().setBackend(std::make_shared<ClipboardBackend>());
    // The computer's keyboard types into the window without covering it.
    uikit::Keyboard::shared().setSystemKeyboardHeight(0);
    // Web views made from now on show real pages over their frames.
    uikit::WebView::setBackendFactory(
        [raw](uikit::WebView& view) -> std::unique_ptr<uikit::WebViewBackend> {
            if (!raw->overlay) {
                return nullptr;  // the window is gone: the headless backend
            }
            return makeWebKitBackend(view, GTK_OVERLAY(raw->overlay));
        });
    raw->scheduleMinute();
    // Work queued before the host existed runs now.
    g_drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, Impl::drainOnce, nullptr, nullptr);
    return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowHost::~WindowHost() {
    // The hooks go first: the web view factory captured the Impl's raw address, and nothing may
    // call into it while it is being taken down.
    dispatch::setMainQueueWakeHandler(nullptr);
    uikit::Pasteboard::generalPasteboard().setBackend(nullptr);
    uikit::Keyboard::shared().setSystemKeyboardHeight(uikit::Keyboard::kHeight);
    uikit::WebView::setBackendFactory(nullptr);
    g_host = nullptr;
    if (impl_->minuteTimer) {
        // A timer left behind would fire into a freed Impl.
        g_source_remove(impl_->minuteTimer);
    }
    if (impl_->im) {
        // The input method must let go of the client window before that window is destroyed.
        gtk_im_context_set_client_window(impl_->im, nullptr);
    }
    if (impl_->gtkWindow) {
        // Runs onDestroy, which clears the pointers. After a close by the user the pointer is
        // already null and this is skipped.
        gtk_widget_destroy(impl_->gtkWindow);
    }
    // Lets GTK finish what the destruction queued while the Impl still exists. An idle drain that
    // runs here finds no host and redraws nothing.
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
    if (impl_->im) {
        g_object_unref(impl_->im);
        impl_->im = nullptr;
    }
}

// Blocks until stop is called or the window is destroyed, and returns at once if it is already
// gone.
void WindowHost::run() {
    if (!impl_->gtkWindow) {
        return;
    }
    impl_->running = true;
    gtk_main();
    impl_->running = false;
}

// Quitting with no loop running is an error in GTK, so outside run this does nothing.
void WindowHost::stop() {
    if (impl_->running) {
        gtk_main_quit();
    }
}

// One turn of the main loop, for callers that drive it themselves instead of using run; with
// mayBlock it waits for something to happen.
void WindowHost::iterate(bool mayBlock) {
    gtk_main_iteration_do(mayBlock);
}

// The area's top left corner in root window coordinates, or (0, 0) when there is no window.
graphics::Point WindowHost::screenOrigin() const {
    gint x = 0, y = 0;
    if (impl_->area && gtk_widget_get_window(impl_->area)) {
        gdk_window_get_origin(gtk_widget_get_window(impl_->area), &x, &y);
    }
    return {double(x), double(y)};
}

uint64_t WindowHost::drawCount() const {
    return impl_->draws;
}

std::optional<uint32_t> WindowHost::displayedPixel(int x, int y) const {
    if (!impl_->area || !gtk_widget_get_window(impl_->area)) {
        return std::nullopt;
    }
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gtk_widget_get_window(impl_->area), x, y, 1, 1);
    if (!p) {
        return std::nullopt;
    }
    const guchar* px = gdk_pixbuf_get_pixels(p);
    // Packed as 0xRRGGBB: bytes 255, 128, 0 give 0xFF8000. The bytes are read before the pixbuf
    // that owns them is released.
    uint32_t rgb = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    g_object_unref(p);
    return rgb;
}

}  // namespace platform::host
