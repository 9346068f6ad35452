/*
 * Checks that ZELKeyChain returns what it stored, keeps it in a file only the owner can read, and
 * turns down values it could not restore. Each test first sets up a temporary home, so the
 * keychain file does not carry over from one test to another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "core/CVXExpandoObject.h"
#include "platform/foundation/Keychain.h"
#include "storage/ZELKeyChain.h"
#include "tests/support/TempHome.h"

TEST(ZELKeyChain, RoundTripInAnOwnerOnlyFile) {
    testsupport::ScopedTempHome home;
    const std::string key = "com.corvex.app.authinfo";
    EXPECT_TRUE(ZELKeyChain::securityObjectForKey(key).isNull());

    // A quarter second is exact in binary, so the comparison after the round trip is not upset by
    // rounding.
    auto when = CVXValue::dateFromSeconds(1700000000.25);
    CVXValue info = CVXValue::map({{"username", "alice"},
                                   {"password", "pa\"ss 密码"},
                                   {"canSearch", true},
                                   {"since", when},
                                   {"rooms", CVXValue::list({1, 2})}});
    ASSERT_TRUE(ZELKeyChain::setSecurityObject(info, key));
    EXPECT_EQ(ZELKeyChain::securityObjectForKey(key), info);
    // The type is checked too: a date must not come back as a bare number or string.
    EXPECT_TRUE(ZELKeyChain::securityObjectForKey(key)["since"].isDate());

    auto file = platform::foundation::Keychain::standard().file();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("alice"), std::string::npos);  // stored as hex, not searchable text

    ASSERT_TRUE(ZELKeyChain::setSecurityObject("second", key));
    EXPECT_EQ(ZELKeyChain::securityObjectForKey(key), CVXValue("second"));
    // A second key shows that the removal below takes out one entry and not the whole file.
    ASSERT_TRUE(ZELKeyChain::setSecurityObject(42, "other"));

    ASSERT_TRUE(ZELKeyChain::removeSecurityObjectForKey(key));
    EXPECT_TRUE(ZELKeyChain::securityObjectForKey(key).isNull());
    EXPECT_EQ(ZELKeyChain::securityObjectForKey("other"), CVXValue(42));
}

TEST(ZELKeyChain, ValuesThatWouldNotReadBackAreRefused) {
    testsupport::ScopedTempHome home;
    // Stored first so that each refused write can be shown to leave the old value in place.
    ASSERT_TRUE(ZELKeyChain::setSecurityObject("kept", "k"));
    // Covers bytes at the top level and nested inside a list in a map, an expando object, and a
    // string whose 0xff byte can never occur in UTF-8.
    const CVXValue refused[] = {
        CVXValue(CVXValue::Bytes{1, 2, 3}),
        CVXValue(CVXExpandoObject::expando()),
        CVXValue::map({{"inner", CVXValue::list({CVXValue(CVXValue::Bytes{0})})}}),
        CVXValue(std::string("\xff\xfe not utf-8")),
    };
    for (const auto& value : refused) {
        EXPECT_FALSE(ZELKeyChain::setSecurityObject(value, "k"));
        EXPECT_EQ(ZELKeyChain::securityObjectForKey("k"), CVXValue("kept"));
    }
    // An item that is not an archive reads as nothing.
    ASSERT_TRUE(platform::foundation::Keychain::standard().setItem("bad", "bad", "{{{"));
    // The item was written through Keychain directly, bypassing the checks of setSecurityObject,
    // so reading has to cope with malformed text itself.
    EXPECT_TRUE(ZELKeyChain::securityObjectForKey("bad").isNull());
    EXPECT_EQ(ZELKeyChain::getKeychainQuery("k")["service"], CVXValue("k"));
}
