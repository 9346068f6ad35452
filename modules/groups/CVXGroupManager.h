#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channels/request/CVXMessageChannel.h"
#include "channels/request/CVXRequest.h"
#include "core/CVXDescriptor.h"
#include "core/CVXDescriptorMediator.h"
#include "core/CVXEventBus.h"
#include "core/CVXMergedTaskQueue.h"
#include "core/CVXModule.h"
#include "core/CVXStatusInfo.h"
#include "modules/groups/CVXGroup.h"

// The groups module: the joined groups (stored as "grop" roster records and
// kept as live objects), one live CVXGroup per identifier, the operations
// that create, change, dissolve, leave, join and search groups, and the
// display data of groups. Announces "event.group.changed" with {"type":
// "added" | "removed" | "updated", "group"} when the service's notices change
// the joined list. Membership never changes on the passenger's own request:
// only the service's notices change it.
class CVXGroupManager : public CVXModule,
                        public CVXGroupService,
                        public CVXDescriptorProvider,
                        public CVXMessageChannelDelegate,
                        public std::enable_shared_from_this<CVXGroupManager> {
    CVX_MODULE(CVXGroupManager)
public:
    using Groups = std::vector<std::shared_ptr<CVXGroup>>;
    using CreateCallback = std::function<void(const CVXStatusInfo& status,
                                              const std::optional<std::string>& identifier)>;
    using SearchCallback = std::function<void(
        const CVXStatusInfo& status,
        const std::optional<std::vector<std::shared_ptr<CVXGroupSearchResultItem>>>& items)>;

    explicit CVXGroupManager(const CVXModuleArgs& args);
    ~CVXGroupManager() override;

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // The bus the module's events and its groups' go to (the shared one
    // unless a test sets another); set before set-up.
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }

    // A copy of the joined list, read from the store on first use; nothing
    // when the store cannot be read.
    std::optional<Groups> joinedGroups() override;
    // The live group of the identifier, made when none is alive.
    std::shared_ptr<CVXGroup> groupForIdentifier(const std::string& identifier) override;

    // Callbacks run on the request channel's result queue.
    void createGroupUsingBlock(const FillBlock& block, const LogoRef& logo,
                               CreateCallback callback);
    void updateGroupUsingBlock(const FillBlock& block, const LogoRef& logo,
                               StatusCallback callback) override;
    void destroyGroupWithIdentifier(const std::string& identifier, const std::string& reason,
                                    StatusCallback callback) override;
    void exitGroupWithIdentifier(const std::string& identifier, const std::string& reason,
                                 StatusCallback callback) override;
    void joinGroupWithIdentifier(const std::string& identifier, const std::string& reason,
                                 StatusCallback callback) override;
    void searchGroupWithKeyword(const std::string& keyword, uint64_t start, uint64_t count,
                                SearchCallback callback);
    // Blocking: the joined groups from the service, stored, each group's
    // information refreshed. A failed answer keeps what is stored.
    void synchronizeJoinedGroup();
    // Forgets the logged-out account's list and objects (the account's
    // finalization step).
    void forgetAccount();

    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeNotification;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

    CVXDescriptorProvider* descriptorProvider() { return this; }
    // Read what is stored; never wait for the network.
    std::optional<std::string> nameForIdentifier(const std::string& identifier) override;
    CVXImageRef avatarForIdentifier(const std::string& identifier) override;
    CVXImageRef defaultAvatar() override;

    // How long the handling of a burst of notices of one kind for one group
    // waits after the last of them.
    static constexpr double kNoticeDelay = 0.5;
    // The composite picture's side in points.
    static constexpr double kCompositeSide = 200;

    // Whether a notice's sender is a group of the service itself: a bare
    // address of the service's domain (a member's resource is not).
    bool isGroupServiceAddress(const std::string& peer) const;
    // The members whose pictures make a composite: the owner, then me, then
    // the others in order, at most five.
    static std::vector<std::shared_ptr<CVXGroupMember>> compositeMembers(
        const CVXGroup::Members& members);
    // Uploads a logo's PNG data; the completion gets the resource identifier.
    void uploadLogoForGroup(
        const platform::image::Image::Bytes& png,
        std::function<void(const CVXStatusInfo&, const std::optional<std::string>&)> completion);

private:
    void p_handleAdded(const std::string& identifier);
    void p_handleRemoved(const std::string& identifier);
    void p_handleUpdated(const std::string& identifier);
    void p_submit(const std::string& identifier, const char* kind,
                  void (CVXGroupManager::*handler)(const std::string&));
    void p_postGroupRequest(const std::shared_ptr<CVXRequest>& request, StatusCallback callback);
    CVXImageRef p_compositeAvatar(const std::string& identifier);
    void p_scheduleComposite(const std::string& identifier);
    void p_redrawCompositeIfShown(const std::string& identifier);
    void p_drawComposite(const std::string& identifier);
    void p_publish(const char* type, const std::shared_ptr<CVXGroup>& group);
    std::string p_me() const;

    std::shared_ptr<CVXEventBus> eventBus_;
    std::map<std::string, std::weak_ptr<CVXGroup>> createdGroups;
    std::shared_ptr<CVXMergedTaskQueue> taskQueue;
    std::optional<Groups> joinedGroups_;
    std::shared_ptr<CVXGroupDescriptorMediator> descriptorMediator;
    std::shared_ptr<CVXDescriptorUpdater> descriptorUpdater;
    // Composite pictures drawn off the caller's queue, by group, with the
    // members they were drawn from; and the groups being drawn now.
    std::mutex compositeMutex_;
    std::map<std::string, std::pair<std::string, CVXImageRef>> composites_;
    std::set<std::string> drawing_;
    std::set<std::string> redrawAfter_;
};
