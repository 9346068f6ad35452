/*
 * Maps names to builders in one process-wide table; loading runs the builder with the owner, then
 * wakes each returned tree. Registering a name again replaces its builder.
 */
#include "platform/uikit/Nib.h"

#include <map>

#include "platform/log/Log.h"

namespace platform::uikit {

namespace {
std::map<std::string, Nib::Builder, std::less<>>& nibs() {
    // Created on first use, so static registrars can run in any file order, and not destroyed at
    // exit.
    static auto* table = new std::map<std::string, Nib::Builder, std::less<>>();
    return *table;
}

void awake(View& view) {
    // Walks a copy, so an awakeFromNib that changes the subviews can't upset the loop; children
    // wake before their parent.
    for (const auto& sub : std::vector<View::Ptr>(view.subviews())) {
        awake(*sub);
    }
    view.awakeFromNib();
}
}  // namespace

void Nib::registerNib(const std::string& name, Builder builder) {
    nibs()[name] = std::move(builder);
}

bool Nib::exists(const std::string& name) {
    return nibs().count(name) > 0;
}

std::vector<View::Ptr> Nib::loadNibNamed(const std::string& name, Responder* owner) {
    auto it = nibs().find(name);
    if (it == nibs().end()) {
        log::error(log::Platform, "no nib named \"" + name + "\"");
        return {};
    }
    auto views = it->second(owner);
    for (const auto& v : views) {
        if (v) {
            awake(*v);
        }
    }
    return views;
}

}  // namespace platform::uikit
