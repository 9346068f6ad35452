#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/CVXExpandoObject.h"

// One entry of the passenger directory.
class CVXUserSearchResultItem : public CVXObject {
public:
    explicit CVXUserSearchResultItem(std::shared_ptr<CVXExpandoObject> userInfo)
        : userInfo_(std::move(userInfo)) {}

    const std::shared_ptr<CVXExpandoObject>& userInfo() const { return userInfo_; }
    std::string userIdentifier() const { return text("peer"); }
    // nickname, else realname, else the login name; computed once.
    const std::string& userName() const;
    std::string userAvatarUrl() const { return text("avatar"); }
    std::string nickName() const { return text("nickname"); }
    std::string realName() const { return text("realname"); }
    std::string pinyinName() const { return text("pinyinname"); }

private:
    std::string text(const char* name) const {
        return userInfo_ ? userInfo_->property(name).toString() : std::string();
    }
    std::shared_ptr<CVXExpandoObject> userInfo_;
    mutable std::mutex nameMutex_;
    mutable std::optional<std::string> userName_;
};
