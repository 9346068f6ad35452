// What the shell's own pieces (main tabs, Wi-Fi checker) ask of the
// application delegate, which sits above them: the root switch by name and
// the current Wi-Fi checker. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

class CVXCheckNetwork;

class CVXAppRoot {
public:
    virtual ~CVXAppRoot() = default;
    virtual bool setRootViewController(const std::string& name) = 0;
    virtual bool setRootViewController(const std::shared_ptr<platform::uikit::ViewController>&) = 0;
    virtual std::string preferredSSID() const = 0;
    virtual std::shared_ptr<CVXCheckNetwork> checkNetWorkObj() const = 0;

    // The shared application's delegate when it is one of ours; null otherwise.
    static std::shared_ptr<CVXAppRoot> shared();
};
