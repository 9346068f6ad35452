/*
 * Answers the start-up's login questions by forwarding them to the container's authorization
 * module. The module is looked up afresh on each call, so one that appears or goes away later is
 * noticed. Without it both questions answer false, a login attempt fails through its callback, and
 * the other two requests do nothing.
 */
#include "ui/shell/CVXAppLogin.h"

#include "core/CorvexManager.h"
#include "modules/account/CVXAuthorizationManager.h"

namespace {

// The container's authorization module as the start-up uses it.
class ContainerLogin : public CVXAppLogin {
public:
    explicit ContainerLogin(std::shared_ptr<CorvexManager> container)
        : container_(std::move(container)) {}
    bool wasAuthorized() override {
        auto auth = manager();
        return auth && auth->wasAuthorized();
    }
    bool isLoggedIn() override {
        auto auth = manager();
        return auth && auth->currentIdentifier() != nullptr;
    }
    void authorize(std::function<void(const CVXStatusInfo&)> finish) override {
        auto auth = manager();
        if (!auth) {
            finish(CVXStatusInfo::failedWithInfo("no authorization module"));
            return;
        }
        // Passes on the status and drops the second argument; no queue is changed here, so
        // `finish` runs wherever the module calls back.
        auth->authorizeWithCallback([finish = std::move(finish)](const CVXStatusInfo& status,
                                                                 const auto&) { finish(status); });
    }
    void unauthorize() override {
        if (auto auth = manager()) {
            auth->unauthorizeWithCallback(nullptr);
        }
    }
    void reauthorize() override {
        if (auto auth = manager()) {
            auth->reauthorizeWithCallback(nullptr);
        }
    }

private:
    std::shared_ptr<CVXAuthorizationManager> manager() const {
        // A null container is accepted and counts as a missing module.
        return container_ ? container_->authorizationManager<CVXAuthorizationManager>() : nullptr;
    }
    std::shared_ptr<CorvexManager> container_;
};

}  // namespace

std::shared_ptr<CVXAppLogin> CVXContainerLogin(std::shared_ptr<CorvexManager> container) {
    return std::make_shared<ContainerLogin>(std::move(container));
}
