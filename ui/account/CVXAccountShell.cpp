#include "ui/account/CVXAccountShell.h"

CVXAccountShell& CVXAccountShell::shared() {
    static CVXAccountShell shell{
        [](const std::string&) { return false; },
        [](int) { return true; },
        [] { return std::string(); },
        [] { return false; },
        [] {},
        [] { return std::shared_ptr<UIViewController>(); },
    };
    return shell;
}
