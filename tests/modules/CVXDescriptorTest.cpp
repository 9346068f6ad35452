/*
 * Checks how names and pictures of users, groups and public accounts get from their sources to
 * what is shown. Descriptors are built by a provider registered for a kind, kept in a cache, and
 * dropped and announced when an updater reports a change. Mediators listen on the event bus,
 * compare the new record with the old one and pass the differences to such an updater, which is a
 * recording one here. The facade, the cache and the bus are shared by the whole process, so tests
 * take fresh kinds or unique identifiers, and mediators must be stopped after use.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include <atomic>
#include <tuple>

#include "core/CVXCache.h"
#include "core/CVXConversationInfo.h"
#include "core/CVXDescriptor.h"
#include "core/CVXDescriptorMediator.h"
#include "core/CVXEvents.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleServices.h"
#include "modules/CVXFileManager.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/TempHome.h"

namespace {

using testsupport::EventLog;
using testsupport::FakeContainer;
using testsupport::waitUntil;

// A kind code no other test or run has used: defaults are kept per kind for
// the whole process.
CVXFourCC freshKind() {
    // Counted up before use, so the first kind is the base code plus 1; being atomic, it gives no
    // number twice.
    static std::atomic<uint32_t> next{0};
    return CVXMakeFourCC("ts\0\0") + ++next;
}

// Real one-pixel images, told apart by the name each was made for.
std::mutex gImageNamesMutex;
// Keyed by bare address, which keeps no image alive. Should a new named image get the address of
// one that is gone, namedImage overwrites the old entry.
std::map<const platform::image::Image*, std::string> gImageNames;

// Each call makes a new image, even for a name used before, so equal pointers in a test prove that
// one image was shared and not built again.
CVXImageRef namedImage(const std::string& name) {
    auto image = platform::image::Image::fromRGBA(1, 1, {0, 0, 0, 255});
    std::lock_guard lock(gImageNamesMutex);
    gImageNames[image.get()] = name;
    return image;
}

// Derives its answers from the identifier, so a test can see whom a descriptor was built for. It
// gives no real name, and only identifiers starting with "pictured" have a picture of their own;
// the others lead to the default one. The counters show how often the facade really asked.
class FakeDescriptorProvider : public CVXDescriptorProvider {
public:
    std::optional<std::string> nameForIdentifier(const std::string& identifier) override {
        ++nameCalls;
        return "name of " + identifier;
    }
    std::optional<std::string> nicknameForIdentifier(const std::string& identifier) override {
        return "nick of " + identifier;
    }
    CVXImageRef avatarForIdentifier(const std::string& identifier) override {
        if (identifier.starts_with("pictured")) {
            return namedImage(identifier);
        }
        return nullptr;
    }
    CVXImageRef defaultAvatar() override {
        ++defaultCalls;
        return namedImage("default");
    }
    std::atomic<int> nameCalls{0};
    std::atomic<int> defaultCalls{0};
};

// Gives an empty string for a null image or one not made by namedImage, so a wrong picture fails
// the comparison by name.
std::string imageName(const CVXImageRef& image) {
    std::lock_guard lock(gImageNamesMutex);
    auto it = gImageNames.find(image.get());
    return it == gImageNames.end() ? std::string() : it->second;
}

// Goes through the life of a kind in order: no provider, refused registrations, a provider, and
// the provider gone again. The steps build on each other, since what one lookup caches the later
// ones find.
TEST(CVXDescriptorFacadeTest, BuildsThroughTheProviderAndKeepsWhatItBuilt) {
    auto facade = CVXDescriptorFacade::facade();
    const CVXFourCC kind = freshKind();
    // The key holds the kind as a decimal number, followed by the identifier.
    EXPECT_EQ(CVXDescriptorFacade::cacheKeyForDescriptorType(kCVXTargetTypeUser, "u@s"),
              "descriptor.1970496882.u@s");

    EXPECT_EQ(facade->descriptorForType(0, "a"), nullptr);
    EXPECT_EQ(facade->descriptorForType(kind, std::nullopt), nullptr);
    EXPECT_EQ(facade->descriptorForType(kind, "a"), nullptr);
    // The failed lookup must leave nothing behind: a cached miss would still hide "a" after the
    // provider is registered below.
    EXPECT_TRUE(
        CVXCache::defaultCache()
            .objectForKeyedSubscript(CVXDescriptorFacade::cacheKeyForDescriptorType(kind, "a"))
            .isNull());

    auto provider = std::make_shared<FakeDescriptorProvider>();
    // Registration needs both a provider and a kind other than 0; a null result means nothing was
    // registered.
    EXPECT_EQ(facade->registerProvider(provider, 0), nullptr);
    EXPECT_EQ(facade->registerProvider(nullptr, kind), nullptr);
    ASSERT_NE(facade->registerProvider(provider, kind), nullptr);

    auto a = CVXInteractionTarget(kind, "a").descriptor();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name(), "name of a");
    EXPECT_EQ(a->nickname(), "nick of a");
    EXPECT_EQ(a->realname(), std::nullopt);
    EXPECT_EQ(imageName(a->avatar()), "default");
    // The target's own lookup and the facade's return the same object, and the single name call
    // shows that it was built once.
    EXPECT_EQ(facade->descriptorForType(kind, "a"), a);
    EXPECT_EQ(provider->nameCalls, 1);

    auto b = facade->descriptorForType(kind, "b");
    // The default picture is fetched once for the kind and shared: "a" and "b" have no picture,
    // yet defaultCalls stays at 1.
    EXPECT_EQ(b->avatar(), a->avatar());
    EXPECT_EQ(provider->defaultCalls, 1);
    EXPECT_EQ(imageName(facade->descriptorForType(kind, "pictured")->avatar()), "pictured");

    facade->removeAllProviders();
    EXPECT_EQ(facade->descriptorForType(kind, "a"), a);  // the cache outlives the provider
    // "c" was never looked up before, so no cached copy can stand in for the missing provider.
    EXPECT_EQ(facade->descriptorForType(kind, "c"), nullptr);
}

// The default pictures are drawn ones of the resources: a white figure on a
// round disc, not a flat square.
TEST(CVXDescriptorFacadeTest, DefaultPicturesAreDrawnFigures) {
    for (const char* name : {"user_avatar_default", "group_avatar_default", "public_avatar_default",
                             "telephone_avatar_default"}) {
        auto image = CVXBundleImage(name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width(), 120) << name;
        // The lowest byte of a pixel is its alpha, so 0 here means fully transparent.
        EXPECT_EQ(image->pixel(0, 0) & 0xFF, 0u) << name << ": the corner is outside the disc";
        // Column 60 is the middle of the 120 pixels and row 3 is just below the top edge, a place
        // that a disc filling the picture covers.
        const uint32_t disc = image->pixel(60, 3);
        EXPECT_EQ(disc & 0xFF, 0xFFu) << name;
        bool figure = false;
        for (int y = 0; y < 120 && !figure; ++y) {
            for (int x = 0; x < 120 && !figure; ++x) {
                // All four bytes at 0xFF make an opaque white pixel. The first one found ends both
                // loops, as the disc alone would have none if it is coloured.
                figure = image->pixel(x, y) == 0xFFFFFFFFu;
            }
        }
        EXPECT_TRUE(figure) << name;
        // Comparing the pointers, not the pixels, shows that the second call returns the image
        // already loaded.
        EXPECT_EQ(CVXBundleImage(name), image) << "read once";
    }
    EXPECT_EQ(CVXBundleImage("no_such_picture"), nullptr);
}

// A conversation shows its target's current name and picture.
TEST(CVXDescriptorFacadeTest, AConversationShowsItsTargetsDescriptor) {
    const CVXFourCC kind = freshKind();
    auto provider = std::make_shared<FakeDescriptorProvider>();
    ASSERT_NE(CVXDescriptorFacade::facade()->registerProvider(provider, kind), nullptr);
    // Only the target is given; title and picture have to come through the facade from the
    // provider registered for its kind.
    auto info = CVXConversationInfo::infoWithTarget(CVXInteractionTarget(kind, "pictured-x"));
    EXPECT_EQ(info->displayTitle(), "name of pictured-x");
    EXPECT_EQ(imageName(info->displayImage()), "pictured-x");
    // A conversation without a target has nothing to look up and must answer with nothing instead
    // of failing.
    CVXConversationInfo none;
    EXPECT_EQ(none.displayTitle(), std::nullopt);
    EXPECT_EQ(none.displayImage(), nullptr);
}

TEST(CVXDescriptorFacadeTest, UpdaterDropsTheCachedDescriptorAndAnnouncesTheChange) {
    auto facade = CVXDescriptorFacade::facade();
    const CVXFourCC kind = freshKind();
    auto provider = std::make_shared<FakeDescriptorProvider>();
    // The updater belongs to the kind it was registered for: the calls below name only the
    // identifier, yet the event carries the kind.
    auto updater = facade->registerProvider(provider, kind);
    ASSERT_NE(updater, nullptr);
    // Listens before the first update, so an event sent by mistake for the empty key is logged
    // too.
    EventLog log({CVXEvent::DescriptorUpdated});

    // The bus is shared, so the log may hold other descriptors' events; the unique identifier
    // picks out this test's own.
    const std::string id = coretest::unique("upd");
    auto before = facade->descriptorForType(kind, id);
    // An empty key names no property, so the cached descriptor must stay.
    updater->updateForIdentifier(id, "", CVXValue("ignored"));
    EXPECT_EQ(facade->descriptorForType(kind, id), before);

    updater->updateForIdentifier(id, "avatar", CVXValue("/images/upd.png"));
    auto after = facade->descriptorForType(kind, id);
    // "before" is still held here, so its address cannot be reused and different pointers really
    // mean a rebuilt descriptor.
    EXPECT_NE(after, before);
    // One build for the first lookup and one after the avatar update; the update with the empty
    // key caused none.
    EXPECT_EQ(provider->nameCalls, 2);

    // The event may arrive after the update has returned, so the log is polled until it shows up.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& e : log.entries()) {
            if (e.argument["identifier"].toString() == id) {
                return true;
            }
        }
        return false;
    }));
    // Looks at every event for this identifier, not just the first: one announced for the empty
    // key would fail on its property.
    for (const auto& e : log.entries()) {
        if (e.argument["identifier"].toString() != id) {
            continue;
        }
        EXPECT_EQ(e.argument["type"], CVXValue(static_cast<uint64_t>(kind)));
        EXPECT_EQ(e.argument["property"].toString(), "avatar");
        EXPECT_EQ(e.argument["value"].toString(), "/images/upd.png");
    }
    // The facade outlives the test and would otherwise keep this provider registered.
    facade->removeAllProviders();
}

// What the mediators asked of their updater, in order.
class RecordingUpdater : public CVXDescriptorUpdater {
public:
    using Call = std::tuple<std::string, std::string, CVXValue>;
    // Copies identifier and key, because the views need not outlive the call, and locks, because a
    // test may be polling the list while a mediator reports.
    void updateForIdentifier(std::string_view identifier, std::string_view key,
                             const CVXValue& value) override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(std::string(identifier), std::string(key), value);
    }
    // Returns a copy made under the lock, so the caller can walk through it while further calls
    // come in.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Waits for at least this many calls and may return more, which is why tests also check the
    // final size. After a timeout it records a failure and returns the shorter list, so code that
    // indexes into the result must bear that in mind.
    std::vector<Call> waitFor(size_t count) {
        EXPECT_TRUE(waitUntil([&] { return calls().size() >= count; }));
        return calls();
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// Builds a record from text pairs. A key left out and a key with an empty value are different
// inputs, and the tests use both.
std::shared_ptr<CVXExpandoObject> info(
    std::initializer_list<std::pair<const char*, const char*>> f) {
    auto r = CVXExpandoObject::expando();
    for (const auto& [k, v] : f) {
        r->setProperty(k, v);
    }
    return r;
}

// Builds the argument of a sync event. The new record comes before the old one; the side that does
// not exist is null, the old one for "added" and the new one for "removed".
CVXValue syncEvent(const char* type, std::shared_ptr<CVXExpandoObject> fresh,
                   std::shared_ptr<CVXExpandoObject> old) {
    CVXValue argument = CVXValue::map({{"type", type}});
    argument.set("new", CVXValue(std::move(fresh)));
    argument.set("old", CVXValue(std::move(old)));
    return argument;
}

class CVXDescriptorMediatorTest : public ::testing::Test {
protected:
    // Wires a mediator up before starting it, so updater and managers are in place when the first
    // event comes. It is also remembered, so that TearDown stops it.
    template <class M>
    std::shared_ptr<M> started(std::shared_ptr<M> mediator) {
        mediator->setUpdater(updater);
        mediator->setUpdater(nullptr);  // keeps the first
        mediator->setManagerProvider(provider);
        mediator->start();
        mediators.push_back(mediator);
        return mediator;
    }
    // The bus outlives the fixture, so a mediator left running would hear the next test's events.
    // A test may have stopped one itself, so stop must bear a second call.
    void TearDown() override {
        for (auto& m : mediators) {
            m->stop();
        }
    }
    void publish(const char* event, const CVXValue& argument) {
        CVXEventBus::sharedInstance()->publishEvent(event, argument);
    }

    // Where the application's own file module keeps a target's picture.
    std::string avatar(CVXFourCC kind, const std::string& identifier) {
        auto path = files->avatarPathForIdentifier(identifier, kind);
        EXPECT_TRUE(path) << identifier;
        return path ? path->string() : std::string();
    }

    // Members are built in the order they are declared: the temporary home must exist before the
    // file module, and the container before the module is added to it.
    testsupport::ScopedTempHome home;
    std::shared_ptr<FakeContainer> provider = std::make_shared<FakeContainer>();
    std::shared_ptr<CVXFileManager> files = [this] {
        auto infrastructure = std::make_shared<testsupport::FakeInfrastructure>();
        // The storage is the real one, so expected picture paths are made by the same code the
        // mediators reach through the container.
        infrastructure->files = std::make_shared<CVXIOSResourceStorager>();
        return provider->add<CVXFileManager>(CVXFileManager::kClassName, infrastructure);
    }();
    std::shared_ptr<RecordingUpdater> updater = std::make_shared<RecordingUpdater>();
    std::vector<std::shared_ptr<CVXDescriptorMediator>> mediators;
};

using Call = RecordingUpdater::Call;

TEST_F(CVXDescriptorMediatorTest, UserSyncUpdatesWhatIsShown) {
    started(CVXUserDescriptorMediator::create());
    auto v1 = info({{"peer", "u1@ship"},
                    {"loginname", "u1"},
                    {"nickname", ""},
                    {"realname", "Wang"},
                    {"avatar", "http://a/1"}});

    // Removals change nothing; the first record names and pictures the user.
    publish(CVXEvent::UserSync, syncEvent("removed", nullptr, v1));
    publish(CVXEvent::UserSync, syncEvent("added", v1, nullptr));
    // The record holds a web address, but the updater is given the path of the local picture file.
    // Had the removal before it been passed on, its calls would stand in front of these two.
    EXPECT_EQ(updater->waitFor(2),
              (std::vector<Call>{{"u1@ship", "name", "Wang"},
                                 {"u1@ship", "avatar", avatar(kCVXTargetTypeUser, "u1@ship")}}));

    // Without a nickname the real name is shown: its change must show.
    auto v2 = info({{"peer", "u1@ship"},
                    {"loginname", "u1"},
                    {"nickname", ""},
                    {"realname", "Wang Wei"},
                    {"avatar", "http://a/1"}});
    // Only the real name differs between v1 and v2, so one name call is due and none for the
    // picture.
    publish(CVXEvent::UserSync, syncEvent("modified", v2, v1));
    auto calls = updater->waitFor(3);
    EXPECT_EQ(calls.back(), (Call{"u1@ship", "name", "Wang Wei"}));

    // Only the picture address moved.
    auto v3 = info({{"peer", "u1@ship"},
                    {"loginname", "u1"},
                    {"nickname", ""},
                    {"realname", "Wang Wei"},
                    {"avatar", "http://a/2"}});
    publish(CVXEvent::UserSync, syncEvent("modified", v3, v2));
    calls = updater->waitFor(4);
    // The value is the same path as for the first picture, since it depends on the user and not on
    // the address. The call itself tells that the picture changed.
    EXPECT_EQ(calls.back(), (Call{"u1@ship", "avatar", avatar(kCVXTargetTypeUser, "u1@ship")}));

    // The own account's events update unconditionally.
    auto own = info({{"peer", "me@ship"},
                     {"loginname", "me"},
                     {"boatcard", "BC1234"},
                     {"avatar", "http://a/me"}});
    publish(CVXEvent::AccountInfoUpdated, CVXValue::map({{"account", CVXValue(own)}}));
    calls = updater->waitFor(5);
    // The record has neither nickname nor real name, so the name is the boat card without its
    // first two characters: "BC1234" gives "1234".
    EXPECT_EQ(calls.back(), (Call{"me@ship", "name", "1234"}));
    publish(CVXEvent::AccountAvatarUpdated, CVXValue::map({{"account", CVXValue(own)}}));
    calls = updater->waitFor(6);
    // Unlike a user sync, the own account's picture is passed on as the address in the record, not
    // as a file path.
    EXPECT_EQ(calls.back(), (Call{"me@ship", "avatar", "http://a/me"}));
    // Two calls for the added user and one for each of the four events after it make six; a
    // needless update would raise the count.
    EXPECT_EQ(calls.size(), 6u);
}

TEST_F(CVXDescriptorMediatorTest, GroupAndPublicSyncs) {
    started(CVXGroupDescriptorMediator::create());
    started(CVXPublicDescriptorMediator::create());
    // A group keeps its picture address under "logo", where users and public accounts have
    // "avatar".
    auto g = info({{"identifier", "g1"}, {"name", "Deck 5"}, {"logo", "http://l/1"}});
    publish(CVXEvent::GroupSync, syncEvent("added", g, nullptr));
    EXPECT_EQ(updater->waitFor(2),
              (std::vector<Call>{{"g1", "name", "Deck 5"},
                                 {"g1", "avatar", avatar(kCVXTargetTypeGroup, "g1")}}));

    // A public account without a name is named by its address; a later sync
    // changing neither name nor picture updates nothing.
    auto p1 = info({{"identifier", "spa@ship"}, {"name", ""}, {"avatar", "http://p/1"}});
    auto p2 = info(
        {{"identifier", "spa@ship"}, {"name", ""}, {"avatar", "http://p/1"}, {"summary", "new"}});
    auto p3 = info({{"identifier", "spa@ship"}, {"name", "Spa"}, {"avatar", "http://p/1"}});
    publish(CVXEvent::PublicSync, syncEvent("added", p1, nullptr));
    auto calls = updater->waitFor(4);
    // Both mediators share one updater, so the group's two calls come first and are skipped here.
    EXPECT_EQ(
        std::vector<Call>(calls.begin() + 2, calls.end()),
        (std::vector<Call>{{"spa@ship", "name", "spa"},
                           {"spa@ship", "avatar", avatar(kCVXTargetTypePublic, "spa@ship")}}));
    // Only the summary differs, so this must cause no call. The rename sent after it must then be
    // the fifth; a stray call here would push the total past five.
    publish(CVXEvent::PublicSync, syncEvent("modified", p2, p1));
    publish(CVXEvent::PublicSync, syncEvent("modified", p3, p2));
    calls = updater->waitFor(5);
    EXPECT_EQ(calls.back(), (Call{"spa@ship", "name", "Spa"}));
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(CVXDescriptorMediatorTest, StoppedMediatorHearsNothing) {
    auto mediator = started(CVXGroupDescriptorMediator::create());
    mediator->stop();
    started(CVXPublicDescriptorMediator::create());
    // Published before the public account's event, so that a mediator still listening would get
    // its calls in ahead of those awaited below.
    publish(CVXEvent::GroupSync,
            syncEvent("added", info({{"identifier", "g2"}, {"name", "x"}}), nullptr));
    publish(CVXEvent::PublicSync,
            syncEvent("added", info({{"identifier", "p@s"}, {"name", "P"}}), nullptr));
    // The record has a name but no picture, and an added account is still reported with two calls,
    // one for each property.
    auto calls = updater->waitFor(2);
    for (const auto& call : calls) {
        EXPECT_EQ(std::get<0>(call), "p@s");
    }
}

// The name comes from the first usable field: nickname, real name, boat card without its first two
// characters, login name, and at last the part of the address before the "@".
TEST(CVXUserDisplayNameTest, FallsBackInOrder) {
    struct Case {
        std::shared_ptr<CVXExpandoObject> record;
        std::string name;
    };
    // An empty nickname counts as missing. The two leading characters of a boat card are counted
    // as characters, not bytes: "张三号" leaves "号", where cutting two bytes would split the first
    // character. "AB" leaves nothing, so the login name is taken.
    const std::vector<Case> cases = {
        {info({{"nickname", "Nick"}, {"realname", "Real"}}), "Nick"},
        {info({{"nickname", ""}, {"realname", "Real"}}), "Real"},
        {info({{"boatcard", "BC1234"}, {"loginname", "lg"}}), "1234"},
        {info({{"boatcard", "张三号"}, {"loginname", "lg"}}), "号"},
        {info({{"boatcard", "AB"}, {"loginname", "lg"}}), "lg"},
        {info({{"peer", "who@ship"}}), "who"},
    };
    for (const auto& c : cases) {
        // A failure prints the whole record, as the cases have no names of their own.
        EXPECT_EQ(CVXUserDisplayName(*c.record), c.name) << c.record->description();
    }
}

}  // namespace
