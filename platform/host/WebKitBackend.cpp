#include "platform/host/WebKitBackend.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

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

bool isPageAddress(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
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
        web_ = GTK_WIDGET(webkit_web_view_new_with_context(sharedContext()));
        g_object_ref_sink(web_);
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
        gtk_overlay_add_overlay(overlay, web_);
    }

    ~WebKitBackend() override {
        g_signal_handlers_disconnect_by_data(web_, this);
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
        gtk_widget_set_margin_start(web_, int(frame.minX()));
        gtk_widget_set_margin_top(web_, int(frame.minY()));
        gtk_widget_set_size_request(web_, int(frame.width()), int(frame.height()));
        gtk_widget_show(web_);
    }

private:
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
            return FALSE;  // what to do with a reply: the browser's own way
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string url = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No second window: an approved page opens in this view.
            webkit_policy_decision_ignore(decision);
            auto kind = navigationType(webkit_navigation_action_get_navigation_type(action));
            if (self->view_.backendShouldNavigate(url, kind)) {
                self->begin();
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
        auto kind = navigationType(webkit_navigation_action_get_navigation_type(action));
        if (self->view_.backendShouldNavigate(url, kind)) {
            self->stopped_ = false;
            self->failed_ = false;
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        if (self->stopped_) {
            return;
        }
        if (event == WEBKIT_LOAD_STARTED) {
            self->failed_ = false;
            self->view_.backendDidStart();
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(web);
            self->view_.backendDidCommit(uri ? uri : "");
        } else if (event == WEBKIT_LOAD_FINISHED && !self->failed_) {
            // The page lives in the browser; no text is kept here.
            self->view_.backendDidFinish({});
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        if (self->stopped_ || self->failed_) {
            return TRUE;
        }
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
    bool alive_ = true;
    bool ownNavigation_ = false;
    bool stopped_ = false;
    bool failed_ = false;
};

}  // namespace

}  // namespace platform::host

platform::uikit::WebViewBackend* corvex_make_webkit_backend(platform::uikit::WebView* view,
                                                            GtkOverlay* overlay) {
    return new platform::host::WebKitBackend(*view, overlay);
}
