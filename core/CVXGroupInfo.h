#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/CVXExpandoObject.h"

// Who may join a group. The numbers are what records and the store keep; the
// names are the group service's words for them.
inline constexpr int64_t kCVXGroupOpennessPublic = 0;
inline constexpr int64_t kCVXGroupOpennessAffirmRequired = 1;
inline constexpr int64_t kCVXGroupOpennessPrivate = 2;

// The service's name of an openness; any number it does not know is sent as
// open to all, the least surprising reading of a bad value.
std::string_view CVXGroupOpennessName(int64_t openness);
// The openness a name stands for (compared exactly); none for another text.
std::optional<int64_t> CVXGroupOpennessFromName(std::string_view name);

// A search result's record: a plain expando seen through named accessors, so
// that records travel in responses, lists and the store like any other.
// The view shares the record; unset properties read as absent.
class CVXGroupSummaryInfo {
public:
    explicit CVXGroupSummaryInfo(
        std::shared_ptr<CVXExpandoObject> record = CVXExpandoObject::expando())
        : record_(record ? std::move(record) : CVXExpandoObject::expando()) {}

    const std::shared_ptr<CVXExpandoObject>& record() const { return record_; }

    // The group's XMPP address.
    std::optional<std::string> identifier() const { return text("identifier"); }
    void setIdentifier(std::string v) { record_->setProperty("identifier", std::move(v)); }
    std::optional<int64_t> openness() const { return number("openness"); }
    void setOpenness(int64_t v) { record_->setProperty("openness", v); }
    // The owner's login name.
    std::optional<std::string> owner() const { return text("owner"); }
    void setOwner(std::string v) { record_->setProperty("owner", std::move(v)); }
    std::optional<std::string> name() const { return text("name"); }
    void setName(std::string v) { record_->setProperty("name", std::move(v)); }
    // The logo's resource identifier and the address it is downloaded from.
    std::optional<std::string> logo() const { return text("logo"); }
    void setLogo(std::string v) { record_->setProperty("logo", std::move(v)); }
    std::optional<std::string> logoUrl() const { return text("logoUrl"); }
    void setLogoUrl(std::string v) { record_->setProperty("logoUrl", std::move(v)); }
    std::optional<int64_t> memberCount() const { return number("memberCount"); }
    void setMemberCount(int64_t v) { record_->setProperty("memberCount", v); }
    std::optional<std::string> subject() const { return text("subject"); }
    void setSubject(std::string v) { record_->setProperty("subject", std::move(v)); }

protected:
    std::optional<std::string> text(std::string_view name) const;
    std::optional<int64_t> number(std::string_view name) const;

    std::shared_ptr<CVXExpandoObject> record_;
};

// A group's full information: the summary plus its description, category and
// creation time. Stored as a "gpif" record keyed by its identifier.
class CVXGroupInfo : public CVXGroupSummaryInfo {
public:
    using CVXGroupSummaryInfo::CVXGroupSummaryInfo;

    std::optional<std::string> summary() const { return text("summary"); }
    void setSummary(std::string v) { record_->setProperty("summary", std::move(v)); }
    std::optional<int64_t> category() const { return number("category"); }
    void setCategory(int64_t v) { record_->setProperty("category", v); }
    std::optional<CVXValue::Date> createTime() const;
    void setCreateTime(CVXValue::Date v) { record_->setProperty("createTime", v); }
};
