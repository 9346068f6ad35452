// What a scanned text may name: a table of hostile and near-miss texts, and
// the ship check that lets a code act only for this ship's users and groups.
#include "core/CVXQRCodeLink.h"

#include <gtest/gtest.h>

namespace {

TEST(QRCodeLink, OnlyOurSchemesWithASafeNodeAndHostNameATarget) {
    struct Case {
        std::string text;
        std::optional<CVXFourCC> type;
        std::string identifier;
    } cases[] = {
        {"corvex.user://10000002@ship.local", kCVXTargetTypeUser, "10000002@ship.local"},
        {"corvex.group://g_7.x-1@group.ship.local", kCVXTargetTypeGroup,
         "g_7.x-1@group.ship.local"},
        {"CORVEX.USER://10000002@ship.local", {}, ""},
        {"Corvex.group://g1@group.ship.local", {}, ""},
        {"http://10000002@ship.local", {}, ""},
        {"https://ship.local/corvex.user://a@b", {}, ""},
        {"hello, fellow passenger", {}, ""},
        {"", {}, ""},
        {"corvex.user://ship.local", {}, ""},  // no user part
        {"corvex.user://@ship.local", {}, ""},
        {"corvex.user://a@", {}, ""},
        {"corvex.user://a/b@ship.local", {}, ""},
        {"corvex.user://a@ship.local/", {}, ""},
        {"corvex.user://a@ship.local/../x", {}, ""},
        {"corvex.user://..@ship.local", {}, ""},
        {"corvex.user://a@..", {}, ""},
        {"corvex.user://a@ship..local", {}, ""},
        {"corvex.user://a%2Fb@ship.local", {}, ""},
        {"corvex.user://a@ship.local:5222", {}, ""},
        {"corvex.user://a@ship.local?x=1", {}, ""},
        {"corvex.user://a@ship_local", {}, ""},
        {"corvex.user://a\n@ship.local", {}, ""},
        {std::string("corvex.user://a\0b@ship.local", 29), {}, ""},
        {"corvex.user://a\x01@ship.local", {}, ""},
        {"corvex.user://" + std::string(4096, 'a') + "@ship.local", {}, ""},
        {"corvex.user://" + std::string(240, 'a') + "@" + std::string(20, 'b'), {}, ""},
        {"corvex.user://" + std::string(199, 'a') + "@" + std::string(55, 'b'), kCVXTargetTypeUser,
         std::string(199, 'a') + "@" + std::string(55, 'b')},
        {"corvex.user://" + std::string(200, 'a') + "@" + std::string(55, 'b'), {}, ""},
        {std::string(4096, '\x7f'), {}, ""},
        {"corvex.user://张三@ship.local", {}, ""},
        {"corvex.user://a\xC3@ship.local", {}, ""},  // no text: a cut character
        {"corvex.user://a@ship.local\xFF", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        auto target = CVXQRCodeLinkTarget(c.text);
        ASSERT_EQ(target.has_value(), c.type.has_value());
        if (target) {
            EXPECT_EQ(target->type(), *c.type);
            EXPECT_EQ(target->identifier(), c.identifier);
        }
    }
    // Written exactly as scheme and identifier; nothing for other kinds.
    EXPECT_EQ(CVXQRCodeLinkText({kCVXTargetTypeUser, "10000001@ship.local"}),
              "corvex.user://10000001@ship.local");
    EXPECT_EQ(CVXQRCodeLinkText({kCVXTargetTypeGroup, "g 1@x"}), "corvex.group://g 1@x");
    EXPECT_FALSE(CVXQRCodeLinkText({kCVXTargetTypePublic, "p@x"}));
    EXPECT_FALSE(CVXQRCodeLinkText({kCVXTargetTypeTelephone, "0812@x"}));
    EXPECT_FALSE(CVXQRCodeLinkText({kCVXTargetTypeUser, std::nullopt}));
}

TEST(QRCodeLink, ActsOnlyForTheOwnServersUsersAndItsGroupService) {
    const CVXInteractionTarget user(kCVXTargetTypeUser, "10000002@Ship.Local");
    const CVXInteractionTarget group(kCVXTargetTypeGroup, "g1@group.ship.local");
    EXPECT_TRUE(CVXQRCodeNamesShip(user, "ship.local", "group.ship.local"));
    EXPECT_TRUE(CVXQRCodeNamesShip(group, "ship.local", "GROUP.ship.local"));
    // A user of the group service, a group of the user server, another ship,
    // a host that only ends like ours, and a ship whose hosts are not known.
    EXPECT_FALSE(CVXQRCodeNamesShip(user, "group.ship.local", "ship.local"));
    EXPECT_FALSE(CVXQRCodeNamesShip(group, "ship.local", "ship.local"));
    EXPECT_FALSE(CVXQRCodeNamesShip({kCVXTargetTypeUser, "a@other.ship"}, "ship.local", "x"));
    EXPECT_FALSE(CVXQRCodeNamesShip({kCVXTargetTypeUser, "a@evilship.local"}, "ship.local", "x"));
    EXPECT_FALSE(CVXQRCodeNamesShip(user, "", ""));
    EXPECT_FALSE(CVXQRCodeNamesShip({kCVXTargetTypePublic, "p@ship.local"}, "ship.local", "x"));
}

}  // namespace
