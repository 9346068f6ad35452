#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "core/CVXInteractionObject.h"
#include "core/CVXObjectFetcher.h"
#include "core/CVXSynchronizableObject.h"

// A public account's info record as the user service fills it and the store
// keeps it: `identifier`, `name`, `avatar`, `summary`, `phone`.
using CVXPublicInfo = CVXExpandoObject;

// One of the ship's public service accounts, named by its XMPP address. The
// public manager keeps one object per identifier while anybody holds it.
class CVXPublic : public CVXInteractionObject {
public:
    // Used only by the public manager.
    CVXPublic(const std::string& identifier,
              std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
              std::weak_ptr<CVXManagerProvider> managerProvider);

    // The account's synchronizable info, shared with every object of the
    // same identifier while the process-wide cache keeps it.
    std::shared_ptr<CVXNormalSynchronizableObject> info();
    std::shared_ptr<CVXObjectFetcher> infoFetcher();
    std::shared_ptr<CVXObjectPersister> infoPersister();

    friend bool operator==(const CVXPublic& a, const CVXPublic& b) {
        return a.target() == b.target();
    }
    size_t hash() const { return std::hash<std::string>{}(target().identifier().value_or("")) + 1; }

    // A repeated fetch within this many seconds answers the last one.
    static constexpr double kInfoFetchExpiry = 8.0;

private:
    std::weak_ptr<CVXRequestChannel> requestChannel;
    std::weak_ptr<CVXDataStorager> dataStorager;
    std::mutex mutex_;
    std::shared_ptr<CVXNormalSynchronizableObject> info_;
    std::shared_ptr<CVXObjectFetcher> infoFetcher_;
    std::shared_ptr<CVXObjectPersister> infoPersister_;
};
