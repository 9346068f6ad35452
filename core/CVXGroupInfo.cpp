/*
 * Translates group openness between stored numbers and service names, and reads typed properties
 * out of the shared record behind the group views. The accessors in the header go through text and
 * number, which turn unset values into absent ones.
 */
#include "core/CVXGroupInfo.h"

std::string_view CVXGroupOpennessName(int64_t openness) {
    switch (openness) {
        case kCVXGroupOpennessAffirmRequired:
            return "AFFIRM_REQUIRED";
        case kCVXGroupOpennessPrivate:
            return "PRIVATE";
        default:
            // Reading the name back therefore gives 0, not the unknown number that went in.
            return "PUBLIC";
    }
}

std::optional<int64_t> CVXGroupOpennessFromName(std::string_view name) {
    if (name == "PUBLIC") {
        return kCVXGroupOpennessPublic;
    }
    if (name == "AFFIRM_REQUIRED") {
        return kCVXGroupOpennessAffirmRequired;
    }
    if (name == "PRIVATE") {
        return kCVXGroupOpennessPrivate;
    }
    return std::nullopt;
}

std::optional<std::string> CVXGroupSummaryInfo::text(std::string_view name) const {
    const CVXValue& value = record_->property(name);
    if (value.isNull()) {
        return std::nullopt;
    }
    // Values of other kinds are converted to text, not refused.
    return value.toString();
}

std::optional<int64_t> CVXGroupSummaryInfo::number(std::string_view name) const {
    const CVXValue& value = record_->property(name);
    // Stricter than text: a value that is not a number reads as absent.
    if (!value.isNumber()) {
        return std::nullopt;
    }
    return value.toInt64();
}

std::optional<CVXValue::Date> CVXGroupInfo::createTime() const {
    return record_->property("createTime").toDate();
}
