#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXDescriptor.h"
#include "core/CVXDescriptorMediator.h"
#include "core/CVXModule.h"
#include "core/CVXModuleServices.h"
#include "modules/publics/CVXPublic.h"

// The public accounts module: the passenger's followed public accounts kept in
// step with the server, one CVXPublic per identifier while held, each
// account's articles stored as chat messages of that account, and the
// accounts' display data for the descriptor facade.
class CVXPublicManager : public CVXModule,
                         public CVXDescriptorProvider,
                         public CVXPublicListService,
                         public std::enable_shared_from_this<CVXPublicManager> {
    CVX_MODULE(CVXPublicManager)
public:
    explicit CVXPublicManager(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // The same object for the same identifier while anybody holds it.
    std::shared_ptr<CVXPublic> publicForIdentifier(const std::string& identifier);
    // The followed accounts, in stored order; loaded from the store on first
    // use after set-up and after each synchronisation.
    std::vector<std::shared_ptr<CVXPublic>> publics();
    std::vector<CVXInteractionTarget> publicTargets() override;

    // Both block the caller on the server. A failed request keeps what is
    // stored; a successful one replaces the followed list, each account's
    // info and its articles (and nothing else of its conversation).
    CVXStatusInfo synchronizePublics();
    CVXStatusInfo synchronizeHistoryForPublic(const std::shared_ptr<CVXPublic>& account);

    // Forgets the logged-out account's list (the account's finalization
    // step).
    void forgetAccount();

    CVXDescriptorProvider* descriptorProvider() { return this; }
    // Read the stored record and the picture file: never the network.
    std::optional<std::string> nameForIdentifier(const std::string& identifier) override;
    CVXImageRef avatarForIdentifier(const std::string& identifier) override;
    CVXImageRef defaultAvatar() override;

    // Whole lists and histories come in one page.
    static constexpr int64_t kPageSize = 10000;

private:
    void p_loadPublics();

    std::map<std::string, std::weak_ptr<CVXPublic>> createdPublics;
    std::optional<std::vector<std::shared_ptr<CVXPublic>>> publics_;
    std::shared_ptr<CVXPublicDescriptorMediator> descriptorMediator;
};
