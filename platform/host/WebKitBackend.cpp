#include "platform/host/WebKitBackend.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/Log.h"

namespace platform::host {

namespace {

using uikit::WebViewNavigationType;

// One browsing context for every web view: one network process, and
// cookies and caches kept in memory only, never outside the application's
// home.
WebKitWebContext* sharedContext() {
    static WebKitWebContext* context = webkit_web_context_new_ephemeral();
    return context;
}

// A browser view made ahead with a blank page, so that the browsing
// context's processes are up; the first backend takes it.
GtkWidget*& preparedView() {
    static GtkWidget* view = nullptr;
    return view;
}

WebViewNavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return WebViewNavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return WebViewNavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return WebViewNavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return WebViewNavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return WebViewNavigationType::FormResubmitted;
        default:
            return WebViewNavigationType::Other;
    }
}

std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

bool isPageAddress(const std::string& url) {
    std::string scheme = schemeOf(url);
    return scheme == "http" || scheme == "https";
}

// A bridge address loads an empty reply, which the view refuses when it
// comes: only a reply tells whether the main frame asked (a navigation's
// request does not say which frame it is for).
void answerBridgeLoad(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* empty = g_memory_input_stream_new();
    webkit_uri_scheme_request_finish(request, empty, 0, "text/plain");
    g_object_unref(empty);
}

// The bridge's scheme is known to the browser, so its navigations go as far
// as their reply (where the frame that asked shows) and no further.
void registerBridgeScheme(const std::string& scheme) {
    static std::vector<std::string> registered;
    if (scheme.empty() ||
        std::find(registered.begin(), registered.end(), scheme) != registered.end()) {
        return;
    }
    registered.push_back(scheme);
    webkit_web_context_register_uri_scheme(sharedContext(), scheme.c_str(), answerBridgeLoad,
                                           nullptr, nullptr);
}

// What a script evaluation answers, shared with its callback: the caller may
// stop waiting before the answer comes.
struct Evaluation {
    bool done = false;
    std::string result;
};

class WebKitBackend : public uikit::WebViewBackend {
public:
    WebKitBackend(uikit::WebView& view, GtkOverlay* overlay) : view_(view) {
        web_ = std::exchange(preparedView(), nullptr);
        if (!web_) {
            web_ = GTK_WIDGET(webkit_web_view_new_with_context(sharedContext()));
            g_object_ref_sink(web_);
        } else {
            webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(web_));
        }
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(web_));
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
        gtk_widget_set_halign(web_, GTK_ALIGN_START);
        gtk_widget_set_valign(web_, GTK_ALIGN_START);
        gtk_widget_set_no_show_all(web_, TRUE);
        g_signal_connect(web_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(web_, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(web_, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(web_, "destroy", G_CALLBACK(onDestroy), this);
        overlay_ = overlay;
        g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
        positionHandler_ =
            g_signal_connect(overlay, "get-child-position", G_CALLBACK(onChildPosition), this);
        gtk_overlay_add_overlay(overlay, web_);
    }

    ~WebKitBackend() override {
        g_signal_handlers_disconnect_by_data(web_, this);
        if (overlay_) {
            g_signal_handler_disconnect(overlay_, positionHandler_);
            g_object_remove_weak_pointer(G_OBJECT(overlay_),
                                         reinterpret_cast<gpointer*>(&overlay_));
        }
        if (alive_) {
            webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(web_));
            if (GtkWidget* parent = gtk_widget_get_parent(web_)) {
                gtk_container_remove(GTK_CONTAINER(parent), web_);
            }
        }
        g_object_unref(web_);
    }

    void load(const uikit::URLRequest& request) override {
        if (!alive_) {
            return;
        }
        begin();
        applyCookiePolicy();
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_), request.url.c_str());
    }

    void loadHTML(const std::string& html, const std::string& baseURL) override {
        if (!alive_) {
            return;
        }
        begin();
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(web_), html.c_str(),
                                  baseURL.empty() ? nullptr : baseURL.c_str());
    }

    void stop() override {
        stopped_ = true;
        ownNavigation_ = false;
        if (alive_) {
            webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(web_));
        }
    }

    // Waits for the page's answer on a loop of its own turns (at most 5 s):
    // the caller wants the text back at once.
    std::string evaluate(const std::string& script) override {
        if (!alive_) {
            return {};
        }
        auto* evaluation = new std::shared_ptr<Evaluation>(std::make_shared<Evaluation>());
        std::shared_ptr<Evaluation> mine = *evaluation;
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_), script.c_str(),
                                            gssize(script.size()), nullptr, nullptr, nullptr,
                                            onEvaluated, evaluation);
        gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (!mine->done && g_get_monotonic_time() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            if (!mine->done) {
                g_usleep(1000);
            }
        }
        return mine->result;
    }

    // Nothing waits for the page's answer: no loop of our own turns.
    void run(const std::string& script) override {
        if (alive_) {
            webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_), script.c_str(),
                                                gssize(script.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    }

    void placementChanged(const uikit::Rect& frame, bool visible) override {
        if (!alive_) {
            return;
        }
        bool show = visible && frame.width() > 0 && frame.height() > 0;
        if (!show) {
            gtk_widget_hide(web_);
            return;
        }
        frame_ = {int(frame.minX()), int(frame.minY()), int(frame.width()), int(frame.height())};
        gtk_widget_set_size_request(web_, frame_.width, frame_.height);
        gtk_widget_show(web_);
        gtk_widget_queue_resize(web_);
    }

private:
    // The browser view takes exactly the web view's frame: as an overlay child
    // sized by its own request it took its natural size, which can reach the
    // window's bottom and cover the tab bar drawn there.
    static gboolean onChildPosition(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation,
                                    gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        if (widget != self->web_ || self->frame_.width <= 0) {
            return FALSE;
        }
        *allocation = self->frame_;
        return TRUE;
    }

    // The shared policy, for the browsing context's cookies (kept in memory).
    static void applyCookiePolicy() {
        WebKitCookieAcceptPolicy policy = WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY;
        switch (uikit::WebView::cookieAcceptPolicy()) {
            case uikit::CookieAcceptPolicy::Always:
                policy = WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
                break;
            case uikit::CookieAcceptPolicy::Never:
                policy = WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
                break;
            case uikit::CookieAcceptPolicy::OnlyFromMainDocumentDomain:
                break;
        }
        webkit_cookie_manager_set_accept_policy(
            webkit_web_context_get_cookie_manager(sharedContext()), policy);
    }

    void begin() {
        startHeld_ = false;
        stopped_ = false;
        failed_ = false;
        // The navigation this call starts was approved already.
        ownNavigation_ = true;
    }

    static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
        auto* holder = static_cast<std::shared_ptr<Evaluation>*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
            if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                gchar* text = jsc_value_to_string(value);
                (*holder)->result = text ? text : "";
                g_free(text);
            }
            g_object_unref(value);
        }
        if (error) {
            g_error_free(error);
        }
        (*holder)->done = true;
        delete holder;
    }

    static gboolean onDecidePolicy(WebKitWebView* web, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            return self->decideReply(decision);
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string url = uri ? uri : "";
        auto kind = navigationType(webkit_navigation_action_get_navigation_type(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No second window: an approved page opens in this view. A new
            // window's bridge call is nobody's: refused unheard.
            webkit_policy_decision_ignore(decision);
            if (self->view_.backendShouldNavigate(url, kind)) {
                self->begin();
                self->view_.backendDidStartPageNavigation(url, kind);
                webkit_web_view_load_uri(web, url.c_str());
            }
            return TRUE;
        }
        if (webkit_navigation_action_is_redirect(action)) {
            if (isPageAddress(url)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
                self->failed_ = true;
                self->view_.backendDidFail(
                    {uikit::kWebViewErrorUnsupportedURL, "unsupported URL", url});
            }
            return TRUE;
        }
        if (std::exchange(self->ownNavigation_, false)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (self->isBridgeAddress(url)) {
            // Let it go on to its reply, which tells whether the main frame
            // asked; the reply is refused, so nothing loads.
            registerBridgeScheme(self->view_.bridgeScheme());
            self->bridgeKinds_.emplace_back(url, kind);
            if (self->bridgeKinds_.size() > 16) {
                self->bridgeKinds_.erase(self->bridgeKinds_.begin());
            }
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (self->view_.backendShouldNavigate(url, kind)) {
            self->stopped_ = false;
            self->failed_ = false;
            self->view_.backendDidStartPageNavigation(url, kind);
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    bool isBridgeAddress(const std::string& url) const {
        const std::string& bridge = view_.bridgeScheme();
        return !bridge.empty() && schemeOf(url) == bridge;
    }

    // A bridge call's reply never loads. The call counts only when it is the
    // main frame's: its document, still the one shown, asked for it.
    gboolean decideReply(WebKitPolicyDecision* decision) {
        auto* reply = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(reply));
        std::string url = uri ? uri : "";
        if (!isBridgeAddress(url)) {
            if (webkit_response_policy_decision_is_main_frame_main_resource(reply)) {
                releaseStart();
            }
            return FALSE;  // what to do with a page's reply: the browser's own way
        }
        webkit_policy_decision_ignore(decision);
        auto kind = WebViewNavigationType::Other;
        auto asked = std::find_if(bridgeKinds_.begin(), bridgeKinds_.end(),
                                  [&](const auto& call) { return call.first == url; });
        if (asked != bridgeKinds_.end()) {
            kind = asked->second;
            bridgeKinds_.erase(asked);
        }
        if (webkit_response_policy_decision_is_main_frame_main_resource(reply)) {
            // The main frame's load that started was this call's.
            startHeld_ = false;
            bridgeLoad_ = true;
            if (!stopped_) {
                view_.backendBridgeCall(url, kind);
            }
        }
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        if (self->stopped_) {
            return;
        }
        if (event == WEBKIT_LOAD_STARTED) {
            self->bridgeLoad_ = false;
            self->failed_ = false;
            if (!self->bridgeKinds_.empty()) {
                // It may be a bridge call's: its reply tells (the view's
                // address does not show it yet).
                self->startHeld_ = true;
                return;
            }
            self->view_.backendDidStart();
            return;
        }
        if (self->bridgeLoad_) {
            // What follows a bridge call's start is its refused reply: the
            // page shown stays, and nobody is told.
            if (event == WEBKIT_LOAD_FINISHED) {
                self->bridgeLoad_ = false;
            }
            return;
        }
        self->releaseStart();
        if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(web);
            self->view_.backendDidCommit(uri ? uri : "");
        } else if (event == WEBKIT_LOAD_FINISHED && !self->failed_) {
            // The page lives in the browser; no text is kept here.
            self->view_.backendDidFinish({});
        }
    }

    // A page's load start held back while a bridge call was under way.
    void releaseStart() {
        if (std::exchange(startHeld_, false)) {
            view_.backendDidStart();
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        if (self->stopped_ || self->failed_ || self->bridgeLoad_ ||
            (uri && self->isBridgeAddress(uri))) {
            return TRUE;
        }
        self->releaseStart();
        self->failed_ = true;
        bool cancelled =
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
        self->view_.backendDidFail({cancelled ? uikit::kWebViewErrorCancelled : error->code,
                                    error->message ? error->message : "load failed",
                                    uri ? uri : ""});
        return TRUE;  // no error page of the browser's own
    }

    static void onDestroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        self->alive_ = false;
        log::debug(log::Platform, "web view's browser view destroyed with its window");
    }

    uikit::WebView& view_;
    GtkWidget* web_ = nullptr;
    GtkOverlay* overlay_ = nullptr;
    gulong positionHandler_ = 0;
    GdkRectangle frame_{0, 0, 0, 0};
    bool alive_ = true;
    bool ownNavigation_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    // Bridge calls let go to their reply, with how each came about.
    std::vector<std::pair<std::string, WebViewNavigationType>> bridgeKinds_;
    // The main frame's current load is a bridge call.
    bool bridgeLoad_ = false;
    // The main frame's load start, not yet told: it may be a bridge call's.
    bool startHeld_ = false;
};

}  // namespace

}  // namespace platform::host

void corvex_prepare_webkit() {
    GtkWidget*& prepared = platform::host::preparedView();
    if (prepared) {
        return;
    }
    prepared = GTK_WIDGET(webkit_web_view_new_with_context(platform::host::sharedContext()));
    g_object_ref_sink(prepared);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(prepared), "", nullptr);
}

platform::uikit::WebViewBackend* corvex_make_webkit_backend(platform::uikit::WebView* view,
                                                            GtkOverlay* overlay) {
    return new platform::host::WebKitBackend(*view, overlay);
}
