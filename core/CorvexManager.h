#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/CVXExpandoObject.h"
#include "core/CVXModule.h"
#include "core/CVXModuleProtocols.h"
#include "core/CVXStatusInfo.h"

class CVXFileManager;
class CVXAuthorizationManager;
class CVXAccountManager;
class CVXUserManager;
class CVXConversationManager;
class CVXRosterManager;
class CVXCallManager;
class CVXFriendManager;
class CVXFriendApplyManager;
class CVXGroupManager;
class CVXConfigurationManager;
class CVXSettingManager;
class CVXWebLinkManager;
class CVXOrderManager;
class CVXScheduleManager;
class CVXPublicManager;
class CVXMessageArchiver;

// The process's module container: builds one instance of every registered
// module class with the shared infrastructure, sets them up and tears them
// down, and lets modules and screens find each other by class.
class CorvexManager : public CVXManagerProvider,
                      public CVXModuleContainer,
                      public std::enable_shared_from_this<CorvexManager> {
public:
    using InfrastructureFactory = std::function<std::shared_ptr<CVXContainerInfrastructure>()>;

    // The shared container builds its infrastructure with the factory the
    // platform layer registered.
    static std::shared_ptr<CorvexManager> sharedInstance();
    static void setInfrastructureFactory(InfrastructureFactory factory);
    // A container of its own (tests): same behaviour, its own factory.
    static std::shared_ptr<CorvexManager> create(InfrastructureFactory factory);
    ~CorvexManager() override;

    // Both run on the main thread. set-up on a set-up container and tear-down
    // on one that is not set up do nothing. Returns false when there is no
    // infrastructure to run the modules with; then nothing is set up.
    bool setUp();
    void tearDown();
    bool isSetupped() const;

    std::shared_ptr<CVXModule> managerForClass(std::string_view className) const override;
    using CVXManagerProvider::managerForClass;

    void installRequestInterceptor(std::shared_ptr<CVXRequestInterceptor> interceptor) override;
    void uninstallRequestInterceptor(std::shared_ptr<CVXRequestInterceptor> interceptor) override;
    void installMessageInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor) override;
    void uninstallMessageInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor) override;
    std::shared_ptr<CVXAccountLifecycleManager> accountLifecycle() override;
    void setAccountLifecycle(std::shared_ptr<CVXAccountLifecycleManager> lifecycle);
    std::string appVersion() const;

    // The application's own requests. Each callback is required (nothing is
    // sent without one) and runs once, where the request channel delivers;
    // before set-up and after tear-down it fails at once.
    using BodyCallback = std::function<void(std::shared_ptr<CVXExpandoObject> body)>;
    using StatusCallback = std::function<void(CVXStatusInfo status)>;
    using RecordBlock = std::function<void(CVXExpandoObject& record)>;
    // The ship's application settings and the update on offer: the callback
    // gets the response's body, also when the request failed (then without
    // the settings).
    void getAppSettingWithCallback(BodyCallback callback);
    // The block fills `username`, `title`, `content`, `email` and `tel`.
    void feedbackUsingBlock(RecordBlock block, StatusCallback callback);
    // The block fills `toUser` (an XMPP address), `type`, `status`,
    // `content`, `duration` and `startDate`; the entry goes out with the login
    // names of both ends, the caller's taken from who is logged in.
    void uploadCallLogUsingBlcok(RecordBlock block, StatusCallback callback);

    // Typed getters: each is managerForClass of one class (include the
    // module's header where you call it).
    template <class T = CVXFileManager>
    std::shared_ptr<T> fileManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXAuthorizationManager>
    std::shared_ptr<T> authorizationManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXAccountManager>
    std::shared_ptr<T> accountManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXUserManager>
    std::shared_ptr<T> userManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXConversationManager>
    std::shared_ptr<T> conversationManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXRosterManager>
    std::shared_ptr<T> rosterManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXCallManager>
    std::shared_ptr<T> callManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXFriendManager>
    std::shared_ptr<T> friendManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXFriendApplyManager>
    std::shared_ptr<T> friendApplyManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXGroupManager>
    std::shared_ptr<T> groupManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXConfigurationManager>
    std::shared_ptr<T> configurationManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXSettingManager>
    std::shared_ptr<T> settingManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXWebLinkManager>
    std::shared_ptr<T> webLinkManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXOrderManager>
    std::shared_ptr<T> orderManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXScheduleManager>
    std::shared_ptr<T> scheduleManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXPublicManager>
    std::shared_ptr<T> publicManager() const {
        return managerForClass<T>();
    }
    template <class T = CVXMessageArchiver>
    std::shared_ptr<T> messageArchiver() const {
        return managerForClass<T>();
    }

    struct Passkey {
    private:
        friend class CorvexManager;
        Passkey() = default;
    };
    CorvexManager(Passkey, InfrastructureFactory factory);

private:
    std::shared_ptr<CVXContainerInfrastructure> p_infrastructure() const;
    void p_postRequest(uint64_t typeCode,
                       const CVXContainerInfrastructure::RequestProperties& properties,
                       CVXContainerInfrastructure::RequestResult result) const;

    InfrastructureFactory factory_;
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<CVXModule>, std::less<>> modules;
    std::shared_ptr<CVXContainerInfrastructure> infrastructure_;
    std::shared_ptr<CVXAccountLifecycleManager> accountLifecycle_;
    std::string appVersion_;
    bool isSetupped_ = false;
};
