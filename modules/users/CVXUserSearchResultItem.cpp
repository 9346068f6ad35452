#include "modules/users/CVXUserSearchResultItem.h"

namespace {
std::string textOf(const CVXExpandoObject* record, const char* name) {
    return record ? record->property(name).toString() : std::string();
}
}  // namespace

CVXUserSearchResultItem::CVXUserSearchResultItem(std::shared_ptr<CVXExpandoObject> userInfo)
    : userInfo_(std::move(userInfo)),
      userIdentifier_(textOf(userInfo_.get(), "peer")),
      userAvatarUrl_(textOf(userInfo_.get(), "avatar")),
      nickName_(textOf(userInfo_.get(), "nickname")),
      realName_(textOf(userInfo_.get(), "realname")),
      pinyinName_(textOf(userInfo_.get(), "pinyinname")) {
    userName_ = !nickName_.empty()   ? nickName_
                : !realName_.empty() ? realName_
                                     : textOf(userInfo_.get(), "loginname");
}
