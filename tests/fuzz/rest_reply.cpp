/*
 * Tries the input as a plain reply first, then as JSON; text that does not parse ends the run
 * there. A parsed reply goes through the JSON envelope reader, is written back to text, and then
 * reaches the record readers.
 */
#include "channels/http/CVXHTTPBaseRequestDoer.h"
#include "channels/http/CVXRESTRecords.h"
#include "core/CVXExpandoObject.h"
#include "tests/fuzz/FuzzSupport.h"

// A REST reply: its envelope, then every record reader over the reply and
// over each value in it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text(data, size);
    (void)CVXHTTPBaseRequestDoer::responseForPlainReply(std::string(text));
    auto reply = CVXValue::parseJson(text);
    if (!reply) {
        return 0;
    }
    (void)CVXHTTPBaseRequestDoer::responseForJSONReply(*reply);
    (void)reply->toJsonText();
    // All readers fill one record in turn, so later ones meet properties set by earlier ones. The
    // value can be of any JSON kind, not just a map.
    auto readRecords = [](const CVXValue& v) {
        CVXExpandoObject record;
        CVXFillUserInfo(record, v, "http://ship/", "ship.local");
        CVXFillCabinVisibleInfo(record, v);
        CVXAddCabinVisibleInfo(record, v);
        CVXFillPublicInfo(record, v, "http://ship/", "ship.local");
        CVXFillArticleInfo(record, v);
        CVXFillOrderInfo(record, v);
        CVXFillScheduleInfo(record, v);
        (void)CVXDateFromWireText(v);
        (void)CVXAccountFromBoatcard(v["boatcard"], v["loginname"]);
        (void)CVXRecordList(v, CVXFillScheduleInfo);
        (void)record.metadataJSONString();
    };
    readRecords(*reply);
    // Goes down one level only: for {"a":{"b":1}} the readers get the whole map and {"b":1}, but
    // not the 1.
    for (const auto& [key, value] : reply->asMap()) {
        readRecords(value);
    }
    for (const auto& value : reply->asList()) {
        readRecords(value);
    }
    return 0;
}
