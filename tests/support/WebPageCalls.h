#pragma once

#include <string>
#include <vector>

#include "platform/uikit/WebView.h"

namespace testsupport {

// A web view's delegate that writes down each call it gets, in order:
// "should-start <how> <address>", "start", "finish", "fail <code>".
struct WebPageCalls : platform::uikit::WebViewDelegate {
    std::vector<std::string> calls;
    bool allow = true;  // the should-start answer
    bool webViewShouldStartLoadWithRequest(platform::uikit::WebView&,
                                           const platform::uikit::URLRequest& r,
                                           platform::uikit::WebViewNavigationType type) override {
        static const char* names[] = {"link",   "form",     "back-forward",
                                      "reload", "resubmit", "other"};
        calls.push_back(std::string("should-start ") + names[static_cast<int>(type)] + " " + r.url);
        return allow;
    }
    void webViewDidStartLoad(platform::uikit::WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(platform::uikit::WebView&) override { calls.push_back("finish"); }
    void webViewDidFailLoadWithError(platform::uikit::WebView&,
                                     const platform::uikit::WebViewError& e) override {
        calls.push_back("fail " + std::to_string(e.code));
    }
};

}  // namespace testsupport
