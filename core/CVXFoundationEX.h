#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "value/CVXValue.h"

// Operations on texts and dates used across the system. Dates are read in the
// device time zone, "now" is the process clock's, and every fixed text or
// date pattern below goes through the localized strings first.

// Validation
bool c_checkStringByRegex(std::string_view text, std::string_view pattern);
// The text before the first separator; the whole text without one.
std::string c_obtainFirstByString(std::string_view text, std::string_view separator);
bool c_isNilOrEmpty(std::optional<std::string_view> text);
bool c_isNumber(std::optional<std::string_view> text);
std::string c_deleteFrefixPhoneNumber(std::string_view number);
std::string c_phoneNumberFrefix(std::string_view number);

// The text's leading integer as a number reader takes it: blanks, an optional
// sign, then digits ("15" 15, "3a" 3; "", "请选择" 0); clamped to the range.
int64_t c_integerValue(std::string_view text);

// The hour given by the text's integer value on 1 January 2015, minute 0.
CVXValue::Date c_dateFromFormatter(std::string_view hourText, std::string_view format);

// Phonetic initials; an empty text gives "#".
std::string c_firstPhoeticLowercase(std::string_view text);
std::string c_firstPhoeticUppercase(std::string_view text);
bool c_firstCharIsPhoetic(std::string_view text);

std::string c_md5LowercaseString(std::string_view text);
std::string c_md5UppercaseString(std::string_view text);

// Compact JSON of a list or map; nothing for any other value.
std::optional<std::string> c_fromJSONObject(const CVXValue& object);
// A list or map parsed from the text; nothing when it is not one.
std::optional<CVXValue> c_JSONObject(std::string_view text);

// Dates
std::string c_backHour(CVXValue::Date date);
bool c_isToday(CVXValue::Date date);
std::string c_AMPMString(CVXValue::Date date);
bool c_isYesterday(CVXValue::Date date);
bool c_isThisWeek(CVXValue::Date date);
bool c_isThisMonth(CVXValue::Date date);
bool c_isThisYear(CVXValue::Date date);
std::string c_description(CVXValue::Date date);
std::string c_descriptionTripToday(CVXValue::Date date);
std::string c_descriptionOrderTime(CVXValue::Date date);
std::string c_descriptionWithTime(CVXValue::Date date);
std::string c_stringFromDataFormatter(CVXValue::Date date, std::string_view format);
