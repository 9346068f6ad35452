#include "modules/users/CVXUserSearchResultItem.h"

const std::string& CVXUserSearchResultItem::userName() const {
    std::lock_guard lock(nameMutex_);
    if (!userName_) {
        for (const char* name : {"nickname", "realname", "loginname"}) {
            userName_ = text(name);
            if (!userName_->empty()) {
                break;
            }
        }
    }
    return *userName_;
}
