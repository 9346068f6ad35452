#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "value/CVXValue.h"

class CVXUser;

// One address-book entry as the phone-book friend finder reads it: the
// person's name and the numbers, each without its "-" separators.
class CVXPhoneRecord : public CVXObject {
public:
    CVXPhoneRecord() = default;
    CVXPhoneRecord(std::string name, std::vector<std::string> phones)
        : name_(std::move(name)), phones_(std::move(phones)) {}

    const std::string& name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    const std::vector<std::string>& phones() const { return phones_; }
    void setPhones(std::vector<std::string> v) { phones_ = std::move(v); }

private:
    std::string name_;
    std::vector<std::string> phones_;
};

// An address-book entry matched to the user registered with one of its numbers.
class CVXPhoneMatchResultItem : public CVXObject {
public:
    CVXPhoneMatchResultItem(std::shared_ptr<CVXPhoneRecord> record, std::shared_ptr<CVXUser> user)
        : record_(std::move(record)), user_(std::move(user)) {}

    static std::shared_ptr<CVXPhoneMatchResultItem> resultWithRecord(
        std::shared_ptr<CVXPhoneRecord> record, std::shared_ptr<CVXUser> user) {
        return std::make_shared<CVXPhoneMatchResultItem>(std::move(record), std::move(user));
    }

    const std::shared_ptr<CVXPhoneRecord>& record() const { return record_; }
    const std::shared_ptr<CVXUser>& user() const { return user_; }

private:
    std::shared_ptr<CVXPhoneRecord> record_;
    std::shared_ptr<CVXUser> user_;
};
