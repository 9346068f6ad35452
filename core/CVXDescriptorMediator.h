#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXDescriptor.h"
#include "core/CVXEventBus.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXModuleProtocols.h"

// A user's display name from the user info record: nickname, else realname,
// else the boarding-card text from its third character (when it has at least
// three), else the login name, else the address up to its first "@".
std::string CVXUserDisplayName(const CVXExpandoObject& userInfo);

// Watches a module's synchronization events and tells the descriptor facade,
// through the module's updater, which names and pictures changed.
class CVXDescriptorMediator {
public:
    virtual ~CVXDescriptorMediator() = default;
    // A null updater keeps the previous one.
    virtual void setUpdater(std::shared_ptr<CVXDescriptorUpdater> updater) = 0;
    virtual void setPlatformInfrastructure(
        std::shared_ptr<CVXPlatformInfrastructure> infrastructure) = 0;
    virtual void setManagerProvider(std::weak_ptr<CVXManagerProvider> provider) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// What the three mediators share: the fields, the subscriptions and the
// avatar path of the file module. Handlers run on the event bus's threads.
class CVXBaseDescriptorMediator : public CVXDescriptorMediator,
                                  public std::enable_shared_from_this<CVXBaseDescriptorMediator> {
public:
    ~CVXBaseDescriptorMediator() override;
    void setUpdater(std::shared_ptr<CVXDescriptorUpdater> updater) override;
    void setPlatformInfrastructure(
        std::shared_ptr<CVXPlatformInfrastructure> infrastructure) override;
    void setManagerProvider(std::weak_ptr<CVXManagerProvider> provider) override;
    void start() override;
    void stop() override;

protected:
    virtual std::vector<std::string> p_events() const = 0;
    virtual void p_handle(const std::string& event, const CVXValue& argument) = 0;

    void p_update(const std::string& identifier, const char* key, const CVXValue& value);
    // The file module's avatar path, or null when it cannot be formed.
    CVXValue p_avatarPath(const std::string& identifier, CVXFourCC type);

private:
    std::mutex mutex_;
    std::shared_ptr<CVXDescriptorUpdater> descriptorUpdater;
    std::shared_ptr<CVXPlatformInfrastructure> platformInfrastructure;
    std::weak_ptr<CVXManagerProvider> managerProvider;
    std::vector<CVXEventToken> eventTokens;
};

// "event.user.sync", "event.account.info.updated", "event.account.avatar.updated".
class CVXUserDescriptorMediator : public CVXBaseDescriptorMediator {
public:
    static std::shared_ptr<CVXUserDescriptorMediator> create() {
        return std::make_shared<CVXUserDescriptorMediator>();
    }

protected:
    std::vector<std::string> p_events() const override;
    void p_handle(const std::string& event, const CVXValue& argument) override;
};

// "event.group.sync".
class CVXGroupDescriptorMediator : public CVXBaseDescriptorMediator {
public:
    static std::shared_ptr<CVXGroupDescriptorMediator> create() {
        return std::make_shared<CVXGroupDescriptorMediator>();
    }

protected:
    std::vector<std::string> p_events() const override;
    void p_handle(const std::string& event, const CVXValue& argument) override;
};

// "event.public.sync".
class CVXPublicDescriptorMediator : public CVXBaseDescriptorMediator {
public:
    static std::shared_ptr<CVXPublicDescriptorMediator> create() {
        return std::make_shared<CVXPublicDescriptorMediator>();
    }

protected:
    std::vector<std::string> p_events() const override;
    void p_handle(const std::string& event, const CVXValue& argument) override;
};
