/*
 * Feeds the input to the manifest reader as text, ignoring both result and error.
 */
#include "channels/http/CVXAppRequestDoer.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    (void)CVXAppRequestDoer::manifestMetadata(std::string(fuzz::text(data, size)), &error);
    return 0;
}
