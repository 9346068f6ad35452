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
        EXPECT_EQ(CVXCruiseUserMatches(*c.item, c.keyword), c.found)
            << c.item->userName() << " / " << c.keyword.substr(0, 20);
    }
}

}  // namespace
