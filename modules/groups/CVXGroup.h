#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXGroupInfo.h"
#include "core/CVXInteractionObject.h"
#include "core/CVXStatusInfo.h"
#include "core/CVXSynchronizableObject.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/image/Image.h"

class CVXEventBus;
class CVXGroup;
class CVXRequestChannel;
class CVXDataStorager;

// What groups and members ask of the groups module, which builds on them.
class CVXGroupService {
public:
    static constexpr const char* kModuleClassName = "CVXGroupManager";
    using StatusCallback = std::function<void(const CVXStatusInfo& status)>;
    using FillBlock = std::function<void(const std::shared_ptr<CVXExpandoObject>& record)>;
    using LogoRef = std::shared_ptr<platform::image::Image>;

    virtual ~CVXGroupService() = default;
    virtual std::optional<std::vector<std::shared_ptr<CVXGroup>>> joinedGroups() = 0;
    virtual std::shared_ptr<CVXGroup> groupForIdentifier(const std::string& identifier) = 0;
    virtual void updateGroupUsingBlock(const FillBlock& block, const LogoRef& logo,
                                       StatusCallback callback) = 0;
    virtual void destroyGroupWithIdentifier(const std::string& identifier,
                                            const std::string& reason, StatusCallback callback) = 0;
    virtual void exitGroupWithIdentifier(const std::string& identifier, const std::string& reason,
                                         StatusCallback callback) = 0;
    virtual void joinGroupWithIdentifier(const std::string& identifier, const std::string& reason,
                                         StatusCallback callback) = 0;
};

// One member of one group, as seen from that group. Equal to another member
// when their users are.
class CVXGroupMember : public CVXObject, public CVXTargetObject {
public:
    using StatusCallback = std::function<void(const CVXStatusInfo& status)>;

    CVXGroupMember(std::string groupIdentifier, const std::string& memberIdentifier,
                   std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                   std::weak_ptr<CVXManagerProvider> managerProvider);

    const std::string& groupIdentifier() const { return groupIdentifier_; }
    CVXInteractionTarget target() const override { return target_; }
    // Asks the service to remove the member; the member set changes when the
    // service's notice arrives. The callback runs on the request channel's
    // result queue.
    void kickWithReason(const std::string& reason, StatusCallback callback);
    // The member's user information (shared with the users module).
    std::shared_ptr<CVXNormalSynchronizableObject> info() const;
    bool isMe() const;
    bool isOwner() const;

    friend bool operator==(const CVXGroupMember& a, const CVXGroupMember& b) {
        return a.target_ == b.target_;
    }
    size_t hash() const { return std::hash<std::string>{}(target_.identifier().value_or("")) + 1; }

private:
    const std::string groupIdentifier_;
    const CVXInteractionTarget target_;
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure_;
    std::weak_ptr<CVXManagerProvider> managerProvider_;
};

// One entry of a group search.
class CVXGroupSearchResultItem : public CVXObject {
public:
    explicit CVXGroupSearchResultItem(std::shared_ptr<CVXExpandoObject> groupSummaryInfo)
        : info_(std::move(groupSummaryInfo)) {}
    std::string groupIdentifier() const { return info_.identifier().value_or(""); }
    std::string groupName() const { return info_.name().value_or(""); }
    std::string groupLogoUrl() const { return info_.logoUrl().value_or(""); }

private:
    CVXGroupSummaryInfo info_;
};

// The one object through which the system looks at a chat group: its
// information (stored and kept in step with the service), its members and
// the operations on them. The group manager hands out one live object per
// identifier. Members are read and changed on the group's own serial queue.
class CVXGroup : public CVXInteractionObject,
                 public CVXMessageChannelDelegate,
                 public std::enable_shared_from_this<CVXGroup> {
public:
    using StatusCallback = std::function<void(const CVXStatusInfo& status)>;
    using InfoBlock = std::function<void(const std::shared_ptr<CVXExpandoObject>& record)>;
    using Members = std::vector<std::shared_ptr<CVXGroupMember>>;

    // Only the group manager makes groups. Their member events go to `bus`
    // (the shared one when none is given).
    static std::shared_ptr<CVXGroup> create(
        const std::string& identifier, std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
        std::weak_ptr<CVXManagerProvider> managerProvider,
        std::shared_ptr<CVXEventBus> bus = nullptr);
    ~CVXGroup() override;

    const std::string& identifier() const { return identifier_; }
    // The synchronizable information, shared by every group object of the
    // same identifier through the shared cache.
    std::shared_ptr<CVXNormalSynchronizableObject> info();
    // The member set, loaded from the service while it is absent or empty;
    // nothing while it was never loaded. Waits for the group queue and the
    // service, so it refuses on the main queue (nothing there).
    std::optional<Members> members();
    // The same without waiting: `finish` gets the member set on the global
    // queue.
    void membersWithCallback(std::function<void(std::optional<Members>)> finish);
    // The members as loaded so far, without asking the service.
    std::optional<Members> loadedMembers();

    void updateLogo(const std::shared_ptr<platform::image::Image>& logo, StatusCallback callback);
    void updateInfoUsingBlock(const InfoBlock& block, StatusCallback callback);
    void destroyWithReason(const std::string& reason, StatusCallback callback);
    void exitWithReason(const std::string& reason, StatusCallback callback);
    void applyJoinWithReason(const std::string& reason, StatusCallback callback);
    // Friends (anything with a target); an empty list succeeds at once.
    void inviteFriends(const std::vector<std::shared_ptr<CVXTargetObject>>& friends,
                       StatusCallback callback);
    bool hasGroupMember(const CVXGroupMember& member);
    bool isOwner();
    bool isJoined();

    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeNotification;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

    // How many member-information refreshes run at once.
    static constexpr size_t kSynchronizeWidth = 5;

    friend bool operator==(const CVXGroup& a, const CVXGroup& b) {
        return a.target() == b.target();
    }
    size_t hash() const { return std::hash<std::string>{}(identifier_) + 1; }

    struct Passkey {
    private:
        friend class CVXGroup;
        Passkey() = default;
    };
    CVXGroup(Passkey, const std::string& identifier,
             std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
             std::weak_ptr<CVXManagerProvider> managerProvider, std::shared_ptr<CVXEventBus> bus);

private:
    std::shared_ptr<CVXGroupService> p_manager() const;
    void p_loadMembers();

    const std::string identifier_;
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure_;
    std::weak_ptr<CVXRequestChannel> requestChannel_;
    std::weak_ptr<CVXMessageChannel> messageChannel_;
    std::weak_ptr<CVXDataStorager> dataStorager_;
    std::weak_ptr<CVXManagerProvider> managerProvider_;
    std::shared_ptr<CVXEventBus> eventBus_;
    const void* queueTag = &queueTag;
    CVXQueue groupQueue;
    platform::dispatch::OperationQueue synchronizeQueue{kSynchronizeWidth, "queue.group.members"};
    std::optional<Members> members_;
    std::mutex infoMutex_;
    std::shared_ptr<CVXNormalSynchronizableObject> info_;
};
