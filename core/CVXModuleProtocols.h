#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CVXExpandoObject.h"
#include "core/CVXStatusInfo.h"
#include "value/CVXValue.h"

class CVXModule;
class CVXRequestChannel;
class CVXMessageChannel;
class CVXDataStorager;
class CVXResourceStorager;
class CVXRequestInterceptor;
class CVXMessageInterceptor;
class CVXAccountLifecycleManager;

// Module lookup. A module class names itself with CVX_MODULE (CVXModule.h).
class CVXManagerProvider {
public:
    virtual ~CVXManagerProvider() = default;
    virtual std::shared_ptr<CVXModule> managerForClass(std::string_view className) const = 0;

    template <class T>
    std::shared_ptr<T> managerForClass() const {
        return std::dynamic_pointer_cast<T>(managerForClass(T::kClassName));
    }
};

// What a module's set-up and tear-down may use of the container.
class CVXModuleContainer {
public:
    virtual ~CVXModuleContainer() = default;
    virtual void installRequestInterceptor(std::shared_ptr<CVXRequestInterceptor> interceptor) = 0;
    virtual void uninstallRequestInterceptor(
        std::shared_ptr<CVXRequestInterceptor> interceptor) = 0;
    virtual void installMessageInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor) = 0;
    virtual void uninstallMessageInterceptor(
        std::shared_ptr<CVXMessageInterceptor> interceptor) = 0;
    virtual std::shared_ptr<CVXAccountLifecycleManager> accountLifecycle() = 0;
};

// What every module sees of the infrastructure: the channels, the stores, the
// environment variables and the application's version.
class CVXPlatformInfrastructure {
public:
    virtual ~CVXPlatformInfrastructure() = default;
    virtual std::shared_ptr<CVXMessageChannel> messageChannel() = 0;
    virtual std::shared_ptr<CVXRequestChannel> requestChannel() = 0;
    virtual std::shared_ptr<CVXDataStorager> dataStorager() = 0;
    virtual std::shared_ptr<CVXResourceStorager> resourceStorager() = 0;
    // A map from variable name to its text or shared object.
    virtual CVXValue environmentVariables() = 0;
    virtual std::string version() = 0;
};

// What the container needs of the infrastructure beyond what modules see.
class CVXContainerInfrastructure : public CVXPlatformInfrastructure {
public:
    virtual void setUp() = 0;
    virtual void tearDown() = 0;
    virtual void installRequestInterceptor(std::shared_ptr<CVXRequestInterceptor> interceptor) = 0;
    virtual void uninstallRequestInterceptor(
        std::shared_ptr<CVXRequestInterceptor> interceptor) = 0;
    virtual void installMessageInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor) = 0;
    virtual void uninstallMessageInterceptor(
        std::shared_ptr<CVXMessageInterceptor> interceptor) = 0;

    // The container's own requests, which belong to no module: a request of
    // `typeCode` with the properties that are not null, set in the order
    // given, posted on the request channel. `result` runs once with the
    // response's status and body. Without a request channel it fails at once.
    using RequestProperties = std::vector<std::pair<std::string, CVXValue>>;
    using RequestResult = std::function<void(const CVXStatusInfo& status,
                                             const std::shared_ptr<CVXExpandoObject>& body)>;
    virtual void postRequest(uint64_t typeCode, const RequestProperties& properties,
                             RequestResult result);
};
