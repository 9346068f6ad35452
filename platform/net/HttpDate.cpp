#include "platform/net/HttpDate.h"

#include "platform/foundation/LoadableModule.h"
#include "platform/net/HttpClient.h"

namespace platform::net {

std::optional<std::time_t> parseHttpDate(const std::string& text) {
    // HTTP's library reads the three date forms a server may send.
    static const auto read = foundation::moduleEntry<decltype(&corvex_http_date)>(
        CORVEX_CURL_MODULE, "corvex_http_date", log::Http, "HTTP");
    long long t = read ? read(text.c_str()) : -1;
    if (t == -1) {
        return std::nullopt;
    }
    return static_cast<std::time_t>(t);
}

}  // namespace platform::net
