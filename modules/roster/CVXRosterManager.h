#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModule.h"

// A roster record: "type" ("user", "grop" or "publ" as a number) and
// "identifier". Built in memory only.
using CVXRosterItemInfo = CVXExpandoObject;

// One entry of the roster: its record and the friend, group or public
// account behind it.
class CVXRosterItem : public CVXObject, public CVXTargetObject {
public:
    CVXRosterItem(std::shared_ptr<CVXRosterItemInfo> info,
                  std::shared_ptr<CVXTargetObject> relatedItem);

    const std::shared_ptr<CVXRosterItemInfo>& rosterItemInfo() const { return info_; }
    const std::shared_ptr<CVXTargetObject>& relatedItem() const { return relatedItem_; }
    // "grop" gives a group, "publ" a public account ("pubc"), "user" a user;
    // any other record type gives no target (kind 0).
    CVXInteractionTarget target() const override;

    friend bool operator==(const CVXRosterItem& a, const CVXRosterItem& b) {
        return a.target() == b.target();
    }
    size_t hash() const;

private:
    std::shared_ptr<CVXRosterItemInfo> info_;
    std::shared_ptr<CVXTargetObject> relatedItem_;
};

// The passenger's contact list as the contacts screen shows it: friends,
// then joined groups, then public accounts. Built on first read, it follows
// friend and group events ("event.roster.changed" with "type" and "item")
// until the next login's synchronization drops it.
class CVXRosterManager : public CVXModule, public std::enable_shared_from_this<CVXRosterManager> {
    CVX_MODULE(CVXRosterManager)
public:
    using Items = std::vector<std::shared_ptr<CVXRosterItem>>;

    explicit CVXRosterManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // A copy of the list, built when needed. Waits for the module queue.
    Items rosterItems();
    // Blocking: friends, joined groups and public accounts from their
    // servers, one after another; then the list is read again on next use.
    void synchronizeRosterItems();
    // Forgets the logged-out account's list (the account's finalization
    // step).
    void forgetAccount();
    // Whether the user answers as available; the block runs on the request
    // channel's result queue. A failed request answers false.
    void getAvailableStatus(const std::string& peer, std::function<void(bool)> callback);

    // Whether a presence reply text means available.
    static bool isAvailableText(const std::optional<std::string>& text);

private:
    std::vector<std::shared_ptr<CVXTargetObject>> p_friends() const;
    std::vector<std::shared_ptr<CVXTargetObject>> p_groups() const;
    std::vector<std::shared_ptr<CVXTargetObject>> p_publics() const;
    void p_build();
    // Brings one object's entry in line with its module's list.
    void p_follow(CVXFourCC kind, const std::shared_ptr<CVXTargetObject>& object);
    bool p_add(CVXFourCC recordType, const std::shared_ptr<CVXTargetObject>& object, bool publish);

    std::optional<Items> rosterItems_;
    CVXEventToken eventToken1 = 0;
    CVXEventToken eventToken2 = 0;
};
