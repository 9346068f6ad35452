/*
 * Runs one text through the stored-text reader, the plain JSON reader and the message records,
 * each independent of whether the others accepted it. Traps guard the first two.
 */
#include "core/CVXExpandoObject.h"
#include "core/CVXMessage.h"
#include "tests/fuzz/FuzzSupport.h"

// Stored JSON as each record kind reads it; what was read writes and reads
// back to the same value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text(data, size);
    if (auto map = CVXExpandoObject::parseStoredText(text)) {
        std::string written;
        CVXExpandoObject::appendStoredJSONText(written, *map);
        // Compares the parsed values, not the texts, so the input's spacing may differ from what
        // is written.
        auto back = CVXExpandoObject::parseStoredText(written);
        if (!back || *back != *map) {
            __builtin_trap();
        }
    }
    if (auto value = CVXValue::parseJson(text)) {
        auto back = CVXValue::parseJson(value->toJsonText());
        // Here the written text only has to parse; the values are not compared.
        if (!back) {
            __builtin_trap();
        }
    }
    CVXChatMessage chat;
    chat.setMetadataWithJSONString(text);
    (void)chat.metadataJSONString();
    CVXNotificationMessage notice;
    notice.setMetadataWithJSONString(text);
    (void)notice.metadataJSONString();
    (void)CVXMessageContent::contentFromJSONString(text)->metadataJSONString();
    return 0;
}
