// Application-wide REST requests: the update manifest with the ship's app
// settings (URL_APP_DOWNLOAD + "Corvex.plist"), feedback and call-log entries
// (URL_REST_USER). Registered with the composite doer; every reply, the
// manifest's included, is handled on the doer queue without blocking it.
#pragma once

#include <string>
#include <string_view>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXAppRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXAppRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

    // Versions compared part by part as numbers ("1.10" is after "1.9";
    // missing parts count as 0): negative, 0 or positive like strcmp.
    static int compareVersions(std::string_view a, std::string_view b);
    // The known settings of a manifest property list's (XML or binary)
    // "metadata" dictionary as a map; null, with `error` saying why, when the
    // text is no manifest, a setting is not a text, number or bool, or the
    // dictionary holds any other key.
    static CVXValue manifestMetadata(const std::string& plist, std::string* error = nullptr);

private:
    void doAppSetting(const Callback& callback);
    void doFeedback(const CVXRequestPtr& request, const Callback& callback);
    void doCallLog(const CVXRequestPtr& request, const Callback& callback);

    std::string baseUrl_;
    std::string downloadUrl_;
};
