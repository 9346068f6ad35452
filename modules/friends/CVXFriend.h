#pragma once

#include <memory>
#include <string>

#include "core/CVXInteractionObject.h"
#include "core/CVXStatusInfo.h"
#include "core/CVXSynchronizableObject.h"

// One friend of the passenger: a user on the XMPP roster. The friend module
// keeps one object per identifier while anybody holds it; screens hold these.
class CVXFriend : public CVXInteractionObject {
public:
    // Used only by the friend module.
    CVXFriend(const std::string& identifier,
              std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
              std::weak_ptr<CVXManagerProvider> managerProvider);

    const std::string& identifier() const { return identifier_; }
    // The friend's profile: the info object of the user with this identifier,
    // or null without a user module.
    std::shared_ptr<CVXNormalSynchronizableObject> info() const;
    bool isInBlacklist() const;

    // Asks the server to end the friendship and answers its status (failed
    // on the main queue or without a friend module); the friend goes when
    // the server's roster push arrives. Blocks.
    CVXStatusInfo remove();
    void addToBlacklist();
    void removeFromBlacklist();

    friend bool operator==(const CVXFriend& a, const CVXFriend& b) {
        return a.target() == b.target();
    }
    size_t hash() const { return std::hash<std::string>{}(identifier_) + 1; }

    // Whether this object came from the module of that provider (several
    // containers may share a process and its event bus).
    bool belongsTo(const CVXManagerProvider* provider) const;

private:
    const std::string identifier_;
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure;
};
