/*
 * Keeps process-wide tables of scenes and classes, and makes screens from the scenes. Scenes are
 * registered first, then found by (storyboard, identifier); the map's order keeps the scenes of
 * one storyboard side by side, which the searches for an initial scene rely on. Each screen made
 * from a scene is given its storyboard, its identifier, its view builder and a pointer to perform.
 * A later segue uses the first two to get back to the scene's entry and find its destination
 * there.
 */
#include "platform/uikit/Storyboard.h"

#include <map>

#include "platform/log/Log.h"
#include "platform/uikit/NavigationController.h"

namespace platform::uikit {

namespace {
using SceneKey = std::pair<std::string, std::string>;

std::map<SceneKey, Scene>& scenes() {
    // Built on first use, so registrars that run during static initialisation in other files find
    // the table ready whatever their order. It is never deleted, so it also outlives static
    // destruction.
    static auto* table = new std::map<SceneKey, Scene>();
    return *table;
}

Storyboard::FallbackScene& fallbackSlot() {
    static auto* fallback = new Storyboard::FallbackScene();
    return *fallback;
}

// An empty identifier asks whether the storyboard has a scene marked initial.
bool isRegistered(const std::string& storyboard, const std::string& identifier) {
    if (!identifier.empty()) {
        return scenes().count({storyboard, identifier}) != 0;
    }
    // An empty string sorts before every other, so lower_bound lands on the storyboard's first
    // scene; the loop stops at the first key of another storyboard.
    for (auto it = scenes().lower_bound({storyboard, ""});
         it != scenes().end() && it->first.first == storyboard; ++it) {
        if (it->second.initial) {
            return true;
        }
    }
    return false;
}

std::map<std::string, ClassInfo, std::less<>>& classes() {
    static auto* table = new std::map<std::string, ClassInfo, std::less<>>();
    return *table;
}
}  // namespace

void Storyboard::registerScene(const std::string& storyboard, const std::string& identifier,
                               Scene scene) {
    // Registering the same pair again replaces the earlier scene.
    scenes()[{storyboard, identifier}] = std::move(scene);
}

void Storyboard::setFallbackScene(FallbackScene fallback) {
    fallbackSlot() = std::move(fallback);
}

Storyboard::FallbackScene Storyboard::fallbackScene() {
    return fallbackSlot();
}

ViewController::Ptr Storyboard::instantiateOrFallback(const std::string& storyboard,
                                                      const std::string& identifier) {
    if (!isRegistered(storyboard, identifier) && fallbackSlot()) {
        log::info(log::Platform, "scene \"" + identifier + "\" of \"" + storyboard +
                                     "\" is not built; a stand-in shows");
        return fallbackSlot()(storyboard, identifier);
    }
    auto board = storyboardWithName(storyboard);
    if (!board) {
        return nullptr;
    }
    return identifier.empty() ? board->instantiateInitialViewController()
                              : board->instantiateViewControllerWithIdentifier(identifier);
}

bool Storyboard::hasScene(const std::string& storyboard, const std::string& identifier) {
    auto it = scenes().find({storyboard, identifier});
    // A scene registered without a make function counts as absent here, as it could not be
    // instantiated.
    return it != scenes().end() && it->second.make;
}

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    // A storyboard exists through its scenes: if the first key at or after (name, "") belongs to
    // another storyboard, none was registered under this name.
    auto it = scenes().lower_bound({name, ""});
    if (it == scenes().end() || it->first.first != name) {
        log::error(log::Platform, "no storyboard named \"" + name + "\"");
        return nullptr;
    }
    return std::make_shared<Storyboard>(name);
}

ViewController::Ptr Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) {
    auto it = scenes().find({name_, identifier});
    if (it == scenes().end() || !it->second.make) {
        log::error(log::Platform,
                   "no scene \"" + identifier + "\" in storyboard \"" + name_ + "\"");
        return nullptr;
    }
    ViewController::Ptr c = it->second.make(*this);
    if (!c) {
        return nullptr;
    }
    // shared_from_this needs this storyboard to be owned by a shared_ptr, as storyboardWithName
    // makes it. These fields are set after make returns, so the screen's constructor cannot use
    // them.
    c->storyboard_ = shared_from_this();
    c->sceneIdentifier_ = identifier;
    c->sceneView_ = it->second.buildView;
    c->segues_ = &Storyboard::perform;
    return c;
}

ViewController::Ptr Storyboard::instantiateInitialViewController() {
    // If several scenes are marked initial, the one whose identifier sorts first is taken.
    for (auto it = scenes().lower_bound({name_, ""});
         it != scenes().end() && it->first.first == name_; ++it) {
        if (it->second.initial) {
            return instantiateViewControllerWithIdentifier(it->first.second);
        }
    }
    log::error(log::Platform, "storyboard \"" + name_ + "\" has no initial scene");
    return nullptr;
}

bool Storyboard::perform(ViewController& source, const std::string& identifier, Responder* sender) {
    const auto& board = source.storyboard();
    // A source that came from no storyboard gets the end iterator, and so ends in the "no segue"
    // error below.
    auto scene = board ? scenes().find({board->name(), source.sceneIdentifier()}) : scenes().end();
    const SegueSpec* spec = nullptr;
    if (scene != scenes().end()) {
        for (const auto& s : scene->second.segues) {
            if (s.identifier == identifier) {
                spec = &s;
            }
        }
    }
    if (!spec) {
        log::error(log::Platform, "no segue \"" + identifier + "\" from scene \"" +
                                      source.sceneIdentifier() + "\"");
        return false;
    }
    // The source may refuse before the destination is built, so a refusal costs nothing and logs
    // nothing.
    if (!source.shouldPerformSegueWithIdentifier(identifier, sender)) {
        return false;
    }
    auto destination = instantiateOrFallback(board->name(), spec->destination);
    if (!destination) {
        return false;
    }
    NavigationController* nav = source.navigationController();
    // Tested before prepareForSegue, so the source is not told to prepare for a push that cannot
    // happen.
    if (spec->kind == SegueKind::Push && !nav) {
        log::error(log::Platform, "push segue \"" + identifier + "\" outside a navigation stack");
        return false;
    }
    StoryboardSegue segue(identifier, &source, destination);
    segue.setSenderObject(source.segueSenderObject());
    // Runs before the destination is pushed or presented, which lets the source hand it data
    // first.
    source.prepareForSegue(segue, sender);
    switch (spec->kind) {
        case SegueKind::Push:
            nav->pushViewController(destination, true);
            break;
        case SegueKind::Modal:
            source.presentViewController(destination, true);
            break;
        case SegueKind::ModalInNavigation:
            source.presentViewController(NavigationController::withRoot(destination), true);
            break;
    }
    return true;
}

void ClassRegistry::add(ClassInfo info) {
    std::string name = info.name;
    classes()[name] = std::move(info);
}

// The pointer leads into the table. Map entries do not move when others are added, so it stays
// valid, and adding the same name again changes the entry it points to.
const ClassInfo* ClassRegistry::classFromString(const std::string& name) {
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : &it->second;
}

bool ClassRegistry::isKindOfClass(const Responder& object, const std::string& name) {
    const ClassInfo* info = classFromString(name);
    return info && info->isInstance(object);
}

}  // namespace platform::uikit
