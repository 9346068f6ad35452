// All passengers without a ship: where a name is filed (letters, accented
// ones by their base letter as in every list, Chinese names by pinyin, "#" for
// digits, signs, emoji, other scripts and nothing)
// and what a keyword finds, in any case, in the nickname, pinyin or real name.
#include <gtest/gtest.h>

#include "ui/contacts/CVXCruiseAllUserTableViewController.h"

namespace {

CVXUserSearchResultItemPtr passenger(const std::string& nickname, const std::string& pinyin = "",
                                     const std::string& realname = "",
                                     const std::string& login = "30000001") {
    auto info = CVXExpandoObject::expando();
    info->setProperty("peer", login + "@ship.local");
    info->setProperty("loginname", login);
    if (!nickname.empty()) {
        info->setProperty("nickname", nickname);
    }
    if (!pinyin.empty()) {
        info->setProperty("pinyinname", pinyin);
    }
    if (!realname.empty()) {
        info->setProperty("realname", realname);
    }
    return std::make_shared<CVXUserSearchResultItem>(info);
}

TEST(CruiseUsers, NamesAreFiledByTheirFirstLetterAndTheRestUnderHash) {
    const std::pair<std::string, std::string> names[] = {
        {"ada", "A"},     {"Ben", "B"},      {"张三", "Z"}, {"李四", "L"},  {"𠀀x", "H"},
        {"9 lives", "#"}, {"😀 Smile", "#"},  {"#x", "#"},   {" lead", "#"}, {"Élodie", "E"},
        {"Юрий", "#"},    {"\x01ctrl", "#"}, {"", "#"},
    };
    CVXCruiseUserSections sections;
    for (const auto& [name, letter] : names) {
        sections.add(passenger(name));
    }
    sections.add(nullptr);
    sections.finish();
    for (const auto& [name, letter] : names) {
        const size_t s = sections.sectionIndexForTitle(letter);
        ASSERT_NE(s, CVXCruiseUserSections::kNotFound) << letter;
        const auto& items = sections.itemsAt(s);
        // An empty nickname shows the login name, filed under "#" too.
        const std::string shown = name.empty() ? "30000001" : name;
        EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                                [&](const auto& i) { return i->userName() == shown; }))
            << name << " under " << letter;
    }
    std::vector<std::string> titles;
    for (size_t s = 0; s < sections.sectionCount(); ++s) {
        titles.push_back(sections.titleAt(s));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "E", "H", "L", "Z", "#"}));
    EXPECT_EQ(sections.sectionIndexForTitle("Q"), CVXCruiseUserSections::kNotFound);
}

// The names of the passengers a keyword finds, in the list's order.
std::vector<std::string> found(const std::vector<CVXUserSearchResultItemPtr>& list,
                               const std::string& keyword) {
    const CVXCruiseUserSearch search(std::make_shared<const CVXCruiseUserSearch::Passengers>(list));
    std::vector<std::string> names;
    for (const size_t i : search.find(keyword)) {
        names.push_back(list.at(i)->userName());
    }
    return names;
}

TEST(CruiseUsers, AKeywordFindsNicknamePinyinOrRealNameInAnyCase) {
    struct Case {
        CVXUserSearchResultItemPtr item;
        std::string keyword;
        bool found;
    } cases[] = {
        {passenger("张三", "ZHANGSAN"), "zhang", true},
        {passenger("张三", "zhangsan"), "ZhAnG", true},
        {passenger("张三", "zhangsan"), "张", true},
        {passenger("Ben Sailor"), "sail", true},
        {passenger("Ben", "", "Benjamin Sailor"), "SAILOR", true},
        {passenger("Élodie"), "éLO", true},
        {passenger("Ben"), "", false},
        {passenger("Ben"), "benn", false},
        {passenger("", "", "", "10000001"), "1000", false},  // the login name is not searched
        {passenger("Ben"), std::string(4096, 'b'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!found({c.item}, c.keyword).empty(), c.found)
            << c.item->userName() << " / " << c.keyword.substr(0, 20);
    }
}

// The names are searched as one folded text: a keyword that only appears
// where one name runs into the next, of the same passenger or the next one,
// finds nobody, and a passenger whose names match twice is found once.
TEST(CruiseUsers, ASearchFindsEachPassengerOnceInOrderAndNothingAcrossTwoNames) {
    const std::vector<CVXUserSearchResultItemPtr> list = {
        passenger("Anna", "", "Anna Berg"),
        passenger("Ben", "nyc"),
        nullptr,
        passenger("Cora", "", "Ann"),
        passenger("张三", "zhangsan", "Zhang San"),
        passenger("", "", "", "10000009"),
    };
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"ANN", {"Anna", "Cora"}},
        {"nyc", {"Ben"}},
        {"benny", {}},    // nickname into pinyin
        {"bergben", {}},  // one passenger into the next
        {"nyccora", {}},  // across the missing passenger too
        {"ann张", {}},    // real name into the next nickname
        {"ZHANG", {"张三"}},
        {"三", {"张三"}},
        {"10000009", {}},
        {"\xff", {}},
    };
    for (const auto& [keyword, names] : cases) {
        EXPECT_EQ(found(list, keyword), names) << keyword;
    }
}

}  // namespace
