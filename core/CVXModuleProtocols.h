#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/CVXValue.h"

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
};
