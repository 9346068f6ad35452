#pragma once

#include <memory>
#include <string>

#include "core/CVXExpandoObject.h"

// One entry of the passenger directory. The shown fields are copied out of
// the record once, when the item is made: reading them takes no look-up and
// no lock.
class CVXUserSearchResultItem : public CVXObject {
public:
    explicit CVXUserSearchResultItem(std::shared_ptr<CVXExpandoObject> userInfo);

    const std::shared_ptr<CVXExpandoObject>& userInfo() const { return userInfo_; }
    const std::string& userIdentifier() const { return userIdentifier_; }
    // nickname, else realname, else the login name.
    const std::string& userName() const { return userName_; }
    const std::string& userAvatarUrl() const { return userAvatarUrl_; }
    const std::string& nickName() const { return nickName_; }
    const std::string& realName() const { return realName_; }
    const std::string& pinyinName() const { return pinyinName_; }

private:
    std::shared_ptr<CVXExpandoObject> userInfo_;
    std::string userIdentifier_;
    std::string userName_;
    std::string userAvatarUrl_;
    std::string nickName_;
    std::string realName_;
    std::string pinyinName_;
};
