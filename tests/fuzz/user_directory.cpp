#include <cstdint>
#include <string>

#include "channels/http/CVXRESTRecords.h"
#include "channels/request/CVXUserRecord.h"
#include "modules/users/CVXUserManager.h"
#include "tests/fuzz/FuzzSupport.h"

// The directory answer as the user service sends it, read straight into flat
// records, then walked into the directory's items. The flat reading must
// agree with the plain one (a tree of maps filled record by record): the
// same texts parse, and every record has the same properties. Every item
// shows only what its record holds, and the own account is never listed.
namespace {

constexpr const char* kBase = "http://ship/";
constexpr const char* kDomain = "ship.local";
constexpr const char* kOwn = "10000000";

CVXExpandoObject answerOf(const CVXValue& reply) {
    CVXExpandoObject body;
    CVXFillUserSearchResult(body, reply, [](CVXExpandoObject& record, const CVXValue& user) {
        CVXFillUserInfo(record, user, kBase, kDomain);
    });
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text(data, size);
    const CVXUserSearchReading reading(kBase, kDomain);
    auto flat = CVXValue::parseJson(text, reading);
    auto plain = CVXValue::parseJson(text);
    if (flat.has_value() != plain.has_value()) {
        __builtin_trap();
    }
    if (!flat) {
        return 0;
    }
    const CVXExpandoObject flatBody = answerOf(*flat);
    const CVXExpandoObject plainBody = answerOf(*plain);
    const CVXValue& flatRecords = flatBody.property("objects");
    const CVXValue& plainRecords = plainBody.property("objects");
    if (flatRecords.size() != plainRecords.size() ||
        flatBody.property("count").toJsonText() != plainBody.property("count").toJsonText()) {
        __builtin_trap();
    }
    size_t own = 0;
    for (size_t i = 0; flatRecords.isList() && i < flatRecords.size(); ++i) {
        auto a = flatRecords[i].object<CVXExpandoObject>();
        auto b = plainRecords[i].object<CVXExpandoObject>();
        if (!a || !b || a->metadataJSONString() != b->metadataJSONString()) {
            __builtin_trap();
        }
        own += a->property("loginname").toString() == kOwn ? 1 : 0;
    }

    // What an item shows comes out of its record: a field is never longer
    // than the answer itself (with the address it is completed with).
    const size_t longest = size + std::string(kBase).size() + std::string(kDomain).size() + 1;
    size_t listed = 0;
    size_t lastIndex = 0;
    CVXUserManager::enumerateDirectory(
        flatRecords, kOwn, [&](const std::shared_ptr<CVXUserSearchResultItem>& item, size_t index) {
            if (!item || (listed > 0 && index <= lastIndex) || index >= flatRecords.size()) {
                __builtin_trap();
            }
            const CVXExpandoObject& record = *item->userInfo();
            const std::string login = record.property("loginname").toString();
            if (login == kOwn || item->userIdentifier() != record.property("peer").toString() ||
                item->nickName() != record.property("nickname").toString() ||
                item->realName() != record.property("realname").toString() ||
                item->userAvatarUrl() != record.property("avatar").toString()) {
                __builtin_trap();
            }
            const std::string& name = item->userName();
            if (name != (!item->nickName().empty()   ? item->nickName()
                         : !item->realName().empty() ? item->realName()
                                                     : login)) {
                __builtin_trap();
            }
            for (const std::string* field :
                 {&item->userIdentifier(), &name, &item->userAvatarUrl(), &item->pinyinName()}) {
                if (field->size() > longest) {
                    __builtin_trap();
                }
            }
            lastIndex = index;
            ++listed;
        });
    size_t records = 0;
    for (size_t i = 0; flatRecords.isList() && i < flatRecords.size(); ++i) {
        records += flatRecords[i].object<CVXExpandoObject>() ? 1 : 0;
    }
    if (listed + own != records) {
        __builtin_trap();
    }
    return 0;
}
