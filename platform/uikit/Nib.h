// Nibs registered in code: a named builder that makes top-level views for an
// owner (setting the owner's outlets and actions as it goes). Loading calls
// awakeFromNib on every view built. Main queue only; the caller owns the views.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform::uikit {

class Nib {
public:
    using Builder = std::function<std::vector<View::Ptr>(Responder* owner)>;
    static void registerNib(const std::string& name, Builder builder);
    static bool exists(const std::string& name);
    // The nib's top-level views; none (and a logged error) for an unknown nib.
    static std::vector<View::Ptr> loadNibNamed(const std::string& name, Responder* owner);
};

// Registers a nib from a static object in the file that builds it.
struct NibRegistrar {
    NibRegistrar(const std::string& name, Nib::Builder builder) {
        Nib::registerNib(name, std::move(builder));
    }
};

}  // namespace platform::uikit
