#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/CVXModule.h"

// This test program links every library of the tree as the application does
// (every object, none dropped). Every module class of the tree must be in the
// registry, including one that nothing refers to.
TEST(CVXModuleRegistry, EveryModuleOfTheTreeRegisteredItself) {
    const std::set<std::string> expected = {
        "CVXRegistrarProbe",  // the unreferenced probe
        "CVXFileManager",
        "CVXAccountManager",
        "CVXUserManager",
        "CVXAuthorizationManager",
        "CVXOrderManager",
        "CVXWebLinkManager",
        // Settings, special events and the message filters.
        "CVXSettingManager",
        "CVXBroadcastDispatcher",
        "CVXBlacklistMessageFilter",
        "CVXCensorWordFilter",
        "CVXUnknowUserMessageFilter",
    };
    const std::set<std::string> cruise = {"CVXPublicManager", "CVXScheduleManager"};
    std::set<std::string> registered;
    for (const auto& m : CVXRegisteredModules()) {
        registered.insert(m.className);
    }
    for (const auto& name : expected) {
        EXPECT_TRUE(registered.count(name)) << name << " did not register";
    }
    for (const auto& name : cruise) {
        EXPECT_TRUE(registered.count(name)) << name << " did not register";
    }
}
