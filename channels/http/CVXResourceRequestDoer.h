// Moves media files to and from the resource store of the XMPP server's
// plug-in (URL_RESOURCE): uploads return the new resource's identifier;
// downloads land in the named file only when complete (a temporary file is
// renamed over it), so a failed download leaves no file behind. Registered
// with the composite doer; replies are handled on the doer queue.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXResourceRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXResourceRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

    // The identifier an upload's reply text carries: the text without
    // surrounding white space, when it is one short token of printable
    // characters; nothing for an empty reply, a sentence or a page.
    static std::optional<std::string> identifierFromReply(std::string_view text);

private:
    void doUpload(const CVXRequestPtr& request, const Callback& callback);
    void doDownload(const CVXRequestPtr& request, const Callback& callback);

    std::string baseUrl_;
};
