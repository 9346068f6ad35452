#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CVXDispatch.h"
#include "core/CVXModuleProtocols.h"

// What the container hands a module it builds. Only the container (or a test
// through make()) can form one, so a module is never built without its
// infrastructure and provider.
class CVXModuleArgs {
public:
    static CVXModuleArgs make(std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                              std::weak_ptr<CVXManagerProvider> managerProvider,
                              std::string className);
    const std::shared_ptr<CVXPlatformInfrastructure>& infrastructure() const {
        return infrastructure_;
    }
    const std::weak_ptr<CVXManagerProvider>& managerProvider() const { return managerProvider_; }
    const std::string& className() const { return className_; }

private:
    CVXModuleArgs() = default;
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure_;
    std::weak_ptr<CVXManagerProvider> managerProvider_;
    std::string className_;
};

// The base of every domain module: its own serial queue, the infrastructure,
// the channels and stores, and the container as manager provider.
class CVXModule : public CVXObject {
public:
    explicit CVXModule(const CVXModuleArgs& args);
    ~CVXModule() override;
    CVXModule(const CVXModule&) = delete;
    CVXModule& operator=(const CVXModule&) = delete;

    // Every other module exists when these run; their order is not defined.
    virtual void setupWithContainer(CVXModuleContainer& container);
    virtual void teardownWithContainer(CVXModuleContainer& container);

    const std::string& className() const { return className_; }

protected:
    std::shared_ptr<CVXPlatformInfrastructure> platformInfrastructure;
    std::weak_ptr<CVXRequestChannel> requestChannel;
    std::weak_ptr<CVXMessageChannel> messageChannel;
    std::weak_ptr<CVXDataStorager> dataStorager;
    std::weak_ptr<CVXResourceStorager> resourceStorager;
    std::weak_ptr<CVXManagerProvider> managerProvider;
    const void* queueTag = &queueTag;
    CVXQueue moduleQueue;

private:
    std::string className_;
};

// The process-wide registry of module classes, filled by CVX_REGISTER_MODULE
// before main() runs.
struct CVXModuleRegistration {
    std::string className;
    std::function<std::shared_ptr<CVXModule>(const CVXModuleArgs&)> factory;
};
void CVXRegisterModule(std::string className,
                       std::function<std::shared_ptr<CVXModule>(const CVXModuleArgs&)> factory);
std::vector<CVXModuleRegistration> CVXRegisteredModules();

// Inside a module class: names the class for lookups.
#define CVX_MODULE(ClassName) \
public:                       \
    static constexpr const char* kClassName = #ClassName;

// In the module's own .cpp: registers the class when the program loads.
#define CVX_REGISTER_MODULE(ClassName)                                                     \
    namespace {                                                                            \
    const bool ClassName##Registered = [] {                                                \
        CVXRegisterModule(#ClassName, [](const CVXModuleArgs& args) {                      \
            return std::static_pointer_cast<CVXModule>(std::make_shared<ClassName>(args)); \
        });                                                                                \
        return true;                                                                       \
    }();                                                                                   \
    }
