/*
 * Builds the registered modules around one infrastructure, lets them find each other by class
 * name, and sends the application's own requests through that infrastructure. setUp takes an
 * infrastructure from the factory, creates the modules, publishes both under mutex_ and only then
 * sets the modules up; tearDown undoes this after waiting for the account lifecycle. Requests copy
 * the infrastructure pointer under the lock and use it outside, so once tear-down has taken the
 * pointer away they fail at once. mutex_ is not recursive, so calls into modules, the
 * infrastructure and the factory are made with it released.
 */
#include "core/CorvexManager.h"

#include <chrono>
#include <vector>

#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDescriptor.h"
#include "core/CVXFoundationEX.h"
#include "core/CVXModuleServices.h"
#include "platform/log/Log.h"

namespace {
// The request codes of the container's own requests.
constexpr uint64_t kAppSettingRequest = 49;
constexpr uint64_t kAppFeedBackRequest = 50;
constexpr uint64_t kAppCallLogRequest = 51;
// How long a tear-down waits for the account lifecycle's run under way. The
// handlers start their work and return, so a run takes milliseconds; the
// limit stays under the few seconds a signal gives the window to close.
constexpr std::chrono::milliseconds kLifecycleDrainLimit{3000};

// The login name in an XMPP address: the part before the first "@".
CVXValue loginNameOf(const CVXValue& address) {
    // A value that holds no string gives a default CVXValue; "ab12cd34@ship" gives "ab12cd34".
    const std::string* text = address.stringPtr();
    return text ? CVXValue(c_obtainFirstByString(*text, "@")) : CVXValue();
}

// A new record, filled by the caller's block when there is one.
CVXExpandoObject recordFilledBy(const CorvexManager::RecordBlock& block) {
    CVXExpandoObject record;
    if (block) {
        block(record);
    }
    return record;
}

// A request result that hands the caller only the response's status.
CVXContainerInfrastructure::RequestResult statusOnly(CorvexManager::StatusCallback callback) {
    return [callback = std::move(callback)](const CVXStatusInfo& status,
                                            const std::shared_ptr<CVXExpandoObject>&) {
        // Called without a check: the methods that use statusOnly return early when their callback
        // is empty.
        callback(status);
    };
}

std::mutex gFactoryMutex;
CorvexManager::InfrastructureFactory& sharedFactory() {
    static auto* f = new CorvexManager::InfrastructureFactory();
    return *f;
}
}  // namespace

std::shared_ptr<CorvexManager> CorvexManager::sharedInstance() {
    // Allocated once and not deleted, so the shared container's destructor does not run at process
    // exit and its tear-down has to be called explicitly. The registered factory is looked up
    // inside the lambda, at set-up time, so it may be registered after the first call of
    // sharedInstance as long as that is before setUp.
    static auto* shared = new std::shared_ptr<CorvexManager>(create([] {
        CorvexManager::InfrastructureFactory factory;
        {
            std::lock_guard lock(gFactoryMutex);
            // Copied under the lock and run after its release, so a factory that itself calls
            // setInfrastructureFactory does not deadlock.
            factory = sharedFactory();
        }
        return factory ? factory() : nullptr;
    }));
    return *shared;
}

void CorvexManager::setInfrastructureFactory(InfrastructureFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    sharedFactory() = std::move(factory);
}

std::shared_ptr<CorvexManager> CorvexManager::create(InfrastructureFactory factory) {
    // The container must be owned by a shared_ptr, because setUp calls shared_from_this.
    return std::make_shared<CorvexManager>(Passkey{}, std::move(factory));
}

CorvexManager::CorvexManager(Passkey, InfrastructureFactory factory)
    : factory_(std::move(factory)) {}

CorvexManager::~CorvexManager() {
    // Covers a container dropped while still set up. The weak provider pointers no longer lock at
    // this point; the modules get the container as a plain reference in teardownWithContainer.
    tearDown();
}

bool CorvexManager::isSetupped() const {
    std::shared_lock lock(mutex_);
    return isSetupped_;
}

std::shared_ptr<CVXContainerInfrastructure> CorvexManager::p_infrastructure() const {
    std::shared_lock lock(mutex_);
    return infrastructure_;
}

bool CorvexManager::setUp() {
    // The lock is not held from this check to the end of the set-up; running on the main thread is
    // what keeps two set-ups apart.
    if (isSetupped()) {
        return true;
    }
    // A fresh infrastructure for every set-up: after a tear-down released the
    // old one, modules must never run without one.
    auto infrastructure = factory_ ? factory_() : nullptr;
    if (!infrastructure) {
        platform::log::error(platform::log::Core, "no infrastructure: modules not set up");
        return false;
    }
    infrastructure->setUp();
    std::map<std::string, std::shared_ptr<CVXModule>, std::less<>> created;
    // Weak, because the container owns its modules: a strong pointer kept by a module would form a
    // cycle and keep both alive.
    std::weak_ptr<CVXManagerProvider> provider =
        std::static_pointer_cast<CVXManagerProvider>(shared_from_this());
    for (const auto& registration : CVXRegisteredModules()) {
        auto module = registration.factory(
            CVXModuleArgs::make(infrastructure, provider, registration.className));
        // A factory that gives null leaves its class out, and managerForClass then returns null
        // for it. When a class name is registered twice, emplace keeps the first module.
        if (module) {
            created.emplace(registration.className, std::move(module));
        }
    }
    {
        // Published before the modules are set up, so that in setupWithContainer a module already
        // finds the others and the infrastructure. In the factories above it finds neither.
        std::unique_lock lock(mutex_);
        infrastructure_ = infrastructure;
        appVersion_ = infrastructure->version();
        modules = created;
    }
    // Runs in the order of the class names, not of registration, and without the lock, since a
    // module may call back into methods that take it.
    for (const auto& [name, module] : created) {
        module->setupWithContainer(*this);
    }
    if (auto lifecycle = accountLifecycle()) {
        lifecycle->startLifecycleManager();
    }
    // Set last: while the modules are being set up, isSetupped still says false.
    std::unique_lock lock(mutex_);
    isSetupped_ = true;
    return true;
}

void CorvexManager::tearDown() {
    std::shared_ptr<CVXAccountLifecycleManager> lifecycle;
    {
        std::shared_lock lock(mutex_);
        if (!isSetupped_) {
            return;
        }
        lifecycle = accountLifecycle_;
    }
    // An account's initialization or finalization under way ends first,
    // with the modules and the infrastructure it works with still in place:
    // a logout's finalization cut short would leave the account's alarms and
    // data behind, and its workers would outlive what they read. A run that
    // does not end within the limit is left behind.
    if (lifecycle && !lifecycle->waitUntilIdle(kLifecycleDrainLimit)) {
        platform::log::warn(platform::log::Core,
                            "the account lifecycle had not ended at tear-down");
    }
    std::shared_ptr<CVXContainerInfrastructure> infrastructure;
    std::map<std::string, std::shared_ptr<CVXModule>, std::less<>> torn;
    {
        std::unique_lock lock(mutex_);
        // Checked again because the lock was free during the wait. Past this check infrastructure_
        // is not null, as setUp sets the flag only after storing one.
        if (!isSetupped_) {
            return;
        }
        // Marked first so that a second tear-down (explicit, then from the
        // destructor) finds nothing to do.
        isSetupped_ = false;
        // From here p_infrastructure gives null, so a request made by a module during its
        // tear-down fails at once instead of reaching a closed channel.
        infrastructure = std::move(infrastructure_);
        infrastructure_.reset();
        appVersion_.clear();
        // A copy, not a move: the modules stay in the map so that they can still find each other
        // while they are torn down.
        torn = modules;
    }
    infrastructure->tearDown();
    infrastructure.reset();
    for (const auto& [name, module] : torn) {
        module->teardownWithContainer(*this);
    }
    CVXDescriptorFacade::facade()->removeAllProviders();
    {
        std::unique_lock lock(mutex_);
        // The copy in torn keeps the modules alive past this clear, so those the container was
        // last to own are destroyed by torn.clear() with the lock released. A module destructor
        // may then call the container.
        modules.clear();
    }
    torn.clear();
    if (lifecycle) {
        lifecycle->stopLifecycleManager();
    }
}

std::shared_ptr<CVXModule> CorvexManager::managerForClass(std::string_view className) const {
    std::shared_lock lock(mutex_);
    auto it = modules.find(className);
    return it == modules.end() ? nullptr : it->second;
}

void CorvexManager::installRequestInterceptor(std::shared_ptr<CVXRequestInterceptor> interceptor) {
    // Without an infrastructure the interceptor is dropped silently. An installed one belongs to
    // the current set-up's infrastructure, so it has to be installed again after the next setUp;
    // setupWithContainer is early enough.
    if (auto infrastructure = p_infrastructure()) {
        infrastructure->installRequestInterceptor(std::move(interceptor));
    }
}

void CorvexManager::uninstallRequestInterceptor(
    std::shared_ptr<CVXRequestInterceptor> interceptor) {
    if (auto infrastructure = p_infrastructure()) {
        infrastructure->uninstallRequestInterceptor(std::move(interceptor));
    }
}

void CorvexManager::installMessageInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor) {
    if (auto infrastructure = p_infrastructure()) {
        infrastructure->installMessageInterceptor(std::move(interceptor));
    }
}

void CorvexManager::uninstallMessageInterceptor(
    std::shared_ptr<CVXMessageInterceptor> interceptor) {
    if (auto infrastructure = p_infrastructure()) {
        infrastructure->uninstallMessageInterceptor(std::move(interceptor));
    }
}

std::shared_ptr<CVXAccountLifecycleManager> CorvexManager::accountLifecycle() {
    std::unique_lock lock(mutex_);
    // Created on first use under the exclusive lock, so that two simultaneous callers get the same
    // object. Tear-down keeps it, and the next setUp starts it again.
    if (!accountLifecycle_) {
        accountLifecycle_ = CVXAccountLifecycleManager::create();
    }
    return accountLifecycle_;
}

void CorvexManager::setAccountLifecycle(std::shared_ptr<CVXAccountLifecycleManager> lifecycle) {
    std::unique_lock lock(mutex_);
    // Only swaps the pointer and neither starts nor stops a manager, so call it before setUp.
    // After a null, accountLifecycle creates a new one.
    accountLifecycle_ = std::move(lifecycle);
}

std::string CorvexManager::appVersion() const {
    std::shared_lock lock(mutex_);
    return appVersion_;
}

void CVXContainerInfrastructure::postRequest(uint64_t, const RequestProperties&,
                                             RequestResult result) {
    // The failure is reported inside this call, before it returns, so a caller must be ready for
    // its result to run at once.
    if (result) {
        result(CVXStatusInfo::failedWithInfo("No request channel to send the request on."),
               CVXExpandoObject::expando());
    }
}

void CorvexManager::p_postRequest(uint64_t typeCode,
                                  const CVXContainerInfrastructure::RequestProperties& properties,
                                  CVXContainerInfrastructure::RequestResult result) const {
    if (auto infrastructure = p_infrastructure()) {
        infrastructure->postRequest(typeCode, properties, std::move(result));
    } else {
        // Also runs before this method returns. The result must not be empty here; the public
        // request methods see to that by checking their callback first.
        result(CVXStatusInfo::failedWithInfo("The application is not set up."),
               CVXExpandoObject::expando());
    }
}

void CorvexManager::getAppSettingWithCallback(BodyCallback callback) {
    if (!callback) {
        return;
    }
    p_postRequest(kAppSettingRequest, {},
                  [callback = std::move(callback)](const CVXStatusInfo&,
                                                   const std::shared_ptr<CVXExpandoObject>& body) {
                      // The status is dropped and a missing body replaced by an empty one, so the
                      // callback need not check for null.
                      callback(body ? body : CVXExpandoObject::expando());
                  });
}

void CorvexManager::feedbackUsingBlock(RecordBlock block, StatusCallback callback) {
    if (!callback) {
        return;
    }
    CVXExpandoObject record = recordFilledBy(block);
    CVXContainerInfrastructure::RequestProperties properties;
    // Only these five properties are sent; others that the block sets on the record are ignored.
    for (const char* name : {"username", "title", "content", "email", "tel"}) {
        properties.emplace_back(name, record.property(name));
    }
    p_postRequest(kAppFeedBackRequest, properties, statusOnly(std::move(callback)));
}

void CorvexManager::uploadCallLogUsingBlcok(RecordBlock block, StatusCallback callback) {
    if (!callback) {
        return;
    }
    CVXExpandoObject record = recordFilledBy(block);
    CVXValue caller;
    // With nobody logged in the entry still goes out, with a default value as "fromUser". A
    // "fromUser" set by the block is not read.
    if (auto identity = CVXCurrentIdentity(this)) {
        caller = loginNameOf(CVXValue(identity->peer));
    }
    CVXContainerInfrastructure::RequestProperties properties = {
        {"type", record.property("type")},
        {"toUser", loginNameOf(record.property("toUser"))},
        {"status", record.property("status")},
        {"content", record.property("content")},
        {"fromUser", caller},
        {"duration", record.property("duration")},
        {"startDate", record.property("startDate")},
    };
    p_postRequest(kAppCallLogRequest, properties, statusOnly(std::move(callback)));
}
