#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDispatch.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"

// Runs the modules' named per-account handlers, one at a time on one queue:
// initialization after each login, finalization after each logout, announced
// with begin, step and end events.
class CVXAccountLifecycleManager : public std::enable_shared_from_this<CVXAccountLifecycleManager> {
public:
    using Handler = std::function<void(const std::shared_ptr<CVXAuthorizationIdentifier>&)>;

    static std::shared_ptr<CVXAccountLifecycleManager> create(
        std::shared_ptr<CVXEventBus> bus = CVXEventBus::sharedInstance());
    ~CVXAccountLifecycleManager();

    // One name holds one handler: a second registration replaces the first.
    void registerInitializationHandler(Handler handler, const std::string& name);
    void registerFinalizationHandler(Handler handler, const std::string& name);
    void startLifecycleManager();
    void stopLifecycleManager();
    // Waits, at most `limit`, until no run is under way (every handler of
    // every run begun has returned); answers whether that came. A run whose
    // event is still on its way on the bus has not begun.
    bool waitUntilIdle(std::chrono::milliseconds limit);

private:
    explicit CVXAccountLifecycleManager(std::shared_ptr<CVXEventBus> bus);
    void p_run(bool initialization, const CVXValue& argument);
    void p_taskFinished();

    std::shared_ptr<CVXEventBus> bus_;
    const void* queueTag = &queueTag;
    CVXQueue initializerQueue;
    std::mutex mutex_;
    std::map<std::string, Handler> accountInitialHandlers;
    std::map<std::string, Handler> accountFinalialHandlers;
    CVXEventToken eventToken1 = 0;
    CVXEventToken eventToken2 = 0;
    // The group shared by both kinds of run: end events wait for every task.
    size_t groupPending_ = 0;
    std::condition_variable idle_;  // told when groupPending_ comes to 0
    std::vector<std::string> groupNotifies_;
};

// Registers the module's `forget` (run while the module lives) as the
// finalization step `name` of the container's lifecycle: a module's memory
// of the account it served goes at logout.
template <class M>
void CVXRegisterAccountFinalization(CVXModuleContainer& container, const std::shared_ptr<M>& module,
                                    void (M::*forget)(), const std::string& name) {
    auto lifecycle = container.accountLifecycle();
    if (!lifecycle) {
        return;
    }
    std::weak_ptr<M> weak = module;
    lifecycle->registerFinalizationHandler(
        [weak, forget](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
            if (auto self = weak.lock()) {
                ((*self).*forget)();
            }
        },
        name);
}
