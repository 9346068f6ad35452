#include "platform/net/HttpDate.h"

#include <curl/curl.h>

namespace platform::net {

std::optional<std::time_t> parseHttpDate(const std::string& text) {
    std::time_t t = curl_getdate(text.c_str(), nullptr);
    if (t == -1) {
        return std::nullopt;
    }
    return t;
}

}  // namespace platform::net
