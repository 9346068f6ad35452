#include "modules/users/CVXUserSearchResultItem.h"

const std::string& CVXUserSearchResultItem::userName() const {
    std::call_once(nameOnce_, [this] {
        for (const char* name : {"nickname", "realname", "loginname"}) {
            userName_ = text(name);
            if (!userName_.empty()) {
                break;
            }
        }
    });
    return userName_;
}
