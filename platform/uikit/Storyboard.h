// Storyboards registered in code: each scene is a builder keyed by
// (storyboard, identifier) that makes the screen and, when its view loads,
// the views with their tags, outlets, actions and prototype cells; its segues
// name other scenes of the same storyboard. A missing storyboard, scene or
// segue is a logged error and a null result. Also the class-name registry the
// screens use for "class from name" and kind tests. Main queue only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace platform::uikit {

enum class SegueKind { Push, Modal, ModalInNavigation };

struct SegueSpec {
    std::string identifier;
    std::string destination;  // a scene of the same storyboard
    SegueKind kind = SegueKind::Push;
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, ViewController* source, ViewController::Ptr destination)
        : identifier_(std::move(identifier)),
          source_(source),
          destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    ViewController* sourceViewController() const { return source_; }
    // For a modal-in-navigation segue, the scene's screen (the navigation
    // controller around it is its navigationController()).
    const ViewController::Ptr& destinationViewController() const { return destination_; }
    // The sender when it is an object rather than a responder; empty otherwise.
    const std::any& senderObject() const { return senderObject_; }
    void setSenderObject(std::any object) { senderObject_ = std::move(object); }

private:
    std::string identifier_;
    ViewController* source_;
    ViewController::Ptr destination_;
    std::any senderObject_;
};

class Storyboard;

struct Scene {
    // Makes the screen; a container scene makes its children from the storyboard.
    std::function<ViewController::Ptr(Storyboard&)> make;
    // Builds the view's contents into the screen's loaded root view.
    std::function<void(ViewController&)> buildView;
    std::vector<SegueSpec> segues;
    bool initial = false;

    template <class T>
    static Scene of(std::function<void(T&)> build = {}, std::vector<SegueSpec> segues = {},
                    bool initial = false) {
        Scene s;
        s.make = [](Storyboard&) { return std::make_shared<T>(); };
        if (build) {
            s.buildView = [build](ViewController& c) { build(static_cast<T&>(c)); };
        }
        s.segues = std::move(segues);
        s.initial = initial;
        return s;
    }
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    static void registerScene(const std::string& storyboard, const std::string& identifier,
                              Scene scene);
    // Null (and logged) when no scene was registered under that name.
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);
    // Whether the scene is registered (nothing logged either way).
    static bool hasScene(const std::string& storyboard, const std::string& identifier);

    // What stands for a scene that is not registered (an empty identifier
    // names the storyboard's initial scene): screens not built yet show as
    // the application's placeholder. None by default.
    using FallbackScene = std::function<ViewController::Ptr(const std::string& storyboard,
                                                            const std::string& identifier)>;
    static void setFallbackScene(FallbackScene fallback);
    static FallbackScene fallbackScene();
    // The scene, or the fallback's stand-in when it is not registered; null
    // when neither exists.
    static ViewController::Ptr instantiateOrFallback(const std::string& storyboard,
                                                     const std::string& identifier);

    const std::string& name() const { return name_; }
    ViewController::Ptr instantiateViewControllerWithIdentifier(const std::string& identifier);
    ViewController::Ptr instantiateInitialViewController();

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    static bool perform(ViewController& source, const std::string& identifier, Responder* sender);
    std::string name_;
};

struct SceneRegistrar {
    SceneRegistrar(const std::string& storyboard, const std::string& identifier, Scene scene) {
        Storyboard::registerScene(storyboard, identifier, std::move(scene));
    }
};

// Class names for "class from name" and "is kind of" questions.
struct ClassInfo {
    std::string name;
    std::function<bool(const Responder&)> isInstance;
    std::function<std::shared_ptr<Responder>()> make;  // empty for abstract classes
};

class ClassRegistry {
public:
    static void add(ClassInfo info);
    // Null for an unknown name.
    static const ClassInfo* classFromString(const std::string& name);
    // Whether the object is of the named class or a subclass; false for an unknown name.
    static bool isKindOfClass(const Responder& object, const std::string& name);

    template <class T>
    static void registerClass(const std::string& name) {
        ClassInfo info;
        info.name = name;
        info.isInstance = [](const Responder& r) { return dynamic_cast<const T*>(&r) != nullptr; };
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            info.make = [] { return std::make_shared<T>(); };
        }
        add(std::move(info));
    }
};

template <class T>
struct ClassRegistrar {
    explicit ClassRegistrar(const std::string& name) { ClassRegistry::registerClass<T>(name); }
};

}  // namespace platform::uikit
