/*
 * Copies the display fields of one directory record into plain strings at construction, taking
 * them from the wire form when the record has one and from its properties otherwise; a missing
 * field becomes an empty string.
 */
#include "modules/users/CVXUserSearchResultItem.h"

#include "channels/request/CVXUserRecord.h"

namespace {
std::string textOf(const CVXExpandoObject* record, const char* name) {
    return record ? record->property(name).toString() : std::string();
}
}  // namespace

CVXUserSearchResultItem::CVXUserSearchResultItem(std::shared_ptr<CVXExpandoObject> userInfo)
    : userInfo_(std::move(userInfo)) {
    // A record read straight from the reply gives its texts without making
    // its map.
    if (const auto* flat = dynamic_cast<const CVXUserRecord*>(userInfo_.get())) {
        const CVXUserWire& wire = flat->wire();
        userIdentifier_ = flat->peer().value_or(std::string());
        userAvatarUrl_ = flat->avatar().value_or(std::string());
        nickName_ = wire.text(CVXUserWire::Name).value_or(std::string());
        realName_ = wire.text(CVXUserWire::Realname).value_or(std::string());
        pinyinName_ = wire.text(CVXUserWire::Pinyinname).value_or(std::string());
        // Needs nickName_ and realName_ filled first. With an empty nickname and the realname
        // "Ann" the result is "Ann", and the login name is not read.
        userName_ = !nickName_.empty() ? nickName_
                    : !realName_.empty()
                        ? realName_
                        : wire.text(CVXUserWire::Loginname).value_or(std::string());
        return;
    }
    userIdentifier_ = textOf(userInfo_.get(), "peer");
    userAvatarUrl_ = textOf(userInfo_.get(), "avatar");
    nickName_ = textOf(userInfo_.get(), "nickname");
    realName_ = textOf(userInfo_.get(), "realname");
    pinyinName_ = textOf(userInfo_.get(), "pinyinname");
    userName_ = !nickName_.empty()   ? nickName_
                : !realName_.empty() ? realName_
                                     : textOf(userInfo_.get(), "loginname");
}
