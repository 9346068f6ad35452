// The login the start-up uses for the automatic login.
#pragma once

#include <functional>
#include <memory>

#include "core/CVXStatusInfo.h"

class CorvexManager;

// What the start-up asks of the authorization module; the application uses
// the container's, tests may give another.
class CVXAppLogin {
public:
    virtual ~CVXAppLogin() = default;
    // Credentials are stored for the automatic login.
    virtual bool wasAuthorized() = 0;
    virtual bool isLoggedIn() = 0;
    // Logs in with the stored credentials; `finish` runs once, on any queue.
    virtual void authorize(std::function<void(const CVXStatusInfo&)> finish) = 0;
    virtual void unauthorize() = 0;
    virtual void reauthorize() = 0;
};

// The start-up's login through the container's authorization module; it
// reports no authorization module as a failed login.
std::shared_ptr<CVXAppLogin> CVXContainerLogin(std::shared_ptr<CorvexManager> container);
