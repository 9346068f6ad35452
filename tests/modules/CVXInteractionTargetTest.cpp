/*
 * Checks three things: how a target, made of a type code and an identifier, compares, hashes and
 * prints; how the mapper derives such a target from a message; and how an interaction object
 * passes its settings calls on to the settings module. Messages are built by chat() and the
 * mapper's answer is reduced to a type code by kindOf(). The mapper and the default cache are
 * reached through static calls, so what one test leaves there can be met by the next, and peers
 * come from coretest::unique. Modules are registered in a FakeContainer under their class names,
 * and some tests depend on calls made before that registration.
 */
#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>

#include "core/CVXCache.h"
#include "core/CVXInteractionObject.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXInteractionTargetMapper.h"
#include "modules/users/CVXUser.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/FakeContainer.h"

namespace {

using coretest::FakePublicManager;
using testsupport::FakeContainer;

// The type takes part in equality, so one identifier under two types gives two different targets.
// The text form is the type code as a decimal number, a dot and the identifier.
TEST(CVXInteractionTargetTest, EqualityHashAndTextForm) {
    CVXInteractionTarget user(kCVXTargetTypeUser, "x@ship");
    CVXInteractionTarget pub(kCVXTargetTypePublic, "x@ship");
    EXPECT_FALSE(user == pub);
    EXPECT_EQ(user.description(), "1970496882.x@ship");
    EXPECT_EQ(pub.description(), "1886741091.x@ship");
    EXPECT_EQ(CVXInteractionTarget(kCVXTargetTypeGroup, "g1").description(), "1735552880.g1");
    EXPECT_EQ(CVXInteractionTarget(kCVXTargetTypeTelephone, "801@sip").description(),
              "1953523823.801@sip");

    // Equality goes by content and not by object, and equal targets must hash alike, or the set
    // below would keep both.
    CVXInteractionTarget again(kCVXTargetTypeUser, std::string("x@ship"));
    EXPECT_TRUE(user == again);
    EXPECT_EQ(user.hash(), again.hash());
    // Identifiers are compared with regard to case.
    EXPECT_FALSE(CVXInteractionTarget(kCVXTargetTypeUser, "X@ship") == user);

    // A target without an identifier equals nothing, not even itself, so == cannot be used to
    // recognise one.
    CVXInteractionTarget none(kCVXTargetTypeUser, std::nullopt);
    EXPECT_FALSE(none == none);

    // Three targets go in and two stay: user and again are equal, while pub differs by its type
    // alone.
    std::unordered_set<CVXInteractionTarget> set{user, pub, again};
    EXPECT_EQ(set.size(), 2u);
}

// Only the first @ counts, so "a@b@c" gives "a" and not "a@b"; text without an @ is returned
// whole.
TEST(CVXInteractionTargetTest, LoginnameIsTheTextBeforeTheFirstAt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"alice@ship.local", "alice"}, {"alice", "alice"}, {"a@b@c", "a"}, {"@ship", ""}};
    for (const auto& [identifier, loginname] : cases) {
        EXPECT_EQ(CVXInteractionTarget(kCVXTargetTypeUser, identifier).loginname(), loginname)
            << identifier;
    }
}

// The two flags are set independently, so a message can claim to be group and public at once; the
// table further down uses that.
std::shared_ptr<CVXChatMessage> chat(const std::string& peer, bool group, bool pub) {
    auto m = std::make_shared<CVXChatMessage>();
    m->setPeer(peer);
    m->setIsGroupMessage(group);
    m->setIsPublicMessage(pub);
    return m;
}

// Returns 0 when the mapper gives no target, which lets a test compare kinds without unpacking an
// optional. The provider may be null.
CVXFourCC kindOf(const std::shared_ptr<CVXMessage>& m, const CVXManagerProvider* provider) {
    auto target = CVXInteractionTargetMapper::targetFromMessage(m, provider);
    return target ? target->type() : 0;
}

// The rows and steps of this test build on each other, since the mapper remembers an unflagged
// peer's answer between calls. Reordering them changes what is being proved.
TEST(CVXInteractionTargetMapperTest, FlagsDecideAndTheListIsRememberedUntilTheAccountChanges) {
    auto provider = std::make_shared<FakeContainer>();
    auto publics = provider->add<FakePublicManager>("CVXPublicManager");
    const std::string news = coretest::unique("news@ship");
    publics->follow(news);
    const std::string peer = coretest::unique("late@ship");
    // Somebody else's entry under the bare peer text must not be taken for
    // the mapper's answer.
    CVXCache::defaultCache().setObject(CVXValue(kCVXTargetTypeGroup), peer);

    struct Case {
        std::string peer;
        bool group;
        bool pub;
        CVXFourCC expected;
    };
    // For one peer the public flag beats the group flag, and the group flag beats both a
    // remembered answer and a followed account. Without flags the followed list decides: news is
    // followed and maps to public, peer is not yet and maps to user.
    const std::vector<Case> before = {
        {peer, false, false, kCVXTargetTypeUser},
        {peer, true, false, kCVXTargetTypeGroup},  // seen as a user first: the flag decides
        {peer, false, true, kCVXTargetTypePublic},
        {peer, true, true, kCVXTargetTypePublic},
        {news, false, false, kCVXTargetTypePublic},
        {news, true, false, kCVXTargetTypeGroup},
    };
    // Each message is mapped twice, first for its kind and then for its identifier, so the second
    // call may already run on a remembered answer and must still carry the peer's own text.
    for (const auto& c : before) {
        auto m = chat(c.peer, c.group, c.pub);
        EXPECT_EQ(kindOf(m, provider.get()), c.expected)
            << c.peer << " group=" << c.group << " public=" << c.pub;
        auto target = CVXInteractionTargetMapper::targetFromMessage(m, provider.get());
        ASSERT_TRUE(target);
        EXPECT_EQ(target->identifier(), c.peer);
    }

    // Within the account the first answer for an unflagged peer stays.
    publics->follow(peer);
    EXPECT_EQ(kindOf(chat(peer, false, false), provider.get()), kCVXTargetTypeUser);

    // A change of account forgets it at once: the very next message is
    // mapped afresh.
    CVXInteractionTargetMapper::accountDidChange();
    // The peer was followed after its first answer, so a fresh lookup now says public where the
    // remembered one said user.
    EXPECT_EQ(kindOf(chat(peer, false, false), provider.get()), kCVXTargetTypePublic);
    EXPECT_EQ(kindOf(chat(peer, true, false), provider.get()), kCVXTargetTypeGroup);
    // The entry planted at the start is still there unchanged, so the mapper has neither read nor
    // overwritten the bare peer key in the shared cache.
    EXPECT_EQ(CVXCache::defaultCache().objectForKeyedSubscript(peer).toUInt64(),
              kCVXTargetTypeGroup);
    CVXCache::defaultCache().setObject(CVXValue(), peer);

    // An answer worked out while the account changes belongs to the old
    // account: it is given, not kept.
    const std::string racing = coretest::unique("racing@ship");
    // The hook runs while the fake is being asked about the peer, which places the account change
    // between the question and the moment the answer would be remembered.
    publics->setWhileAsked([] { CVXInteractionTargetMapper::accountDidChange(); });
    EXPECT_EQ(kindOf(chat(racing, false, false), provider.get()), kCVXTargetTypeUser);
    publics->setWhileAsked(nullptr);
    // Had the user answer above been kept, following the account now would make no difference and
    // the last check would still see a user.
    publics->follow(racing);
    EXPECT_EQ(kindOf(chat(racing, false, false), provider.get()), kCVXTargetTypePublic);
}

// An unflagged peer is taken for a user when nobody can be asked. That is only a stopgap answer:
// once a provider with the module is passed, the same peer must map to public, which a remembered
// answer would prevent.
TEST(CVXInteractionTargetMapperTest, WithoutThePublicModuleNothingIsRemembered) {
    const std::string peer = coretest::unique("nomodule@ship");
    EXPECT_EQ(kindOf(chat(peer, false, false), nullptr), kCVXTargetTypeUser);

    auto provider = std::make_shared<FakeContainer>();
    auto publics = provider->add<FakePublicManager>("CVXPublicManager");
    publics->follow(peer);
    EXPECT_EQ(kindOf(chat(peer, false, false), provider.get()), kCVXTargetTypePublic);
}

TEST(CVXInteractionTargetMapperTest, OnlyMemberNotificationsMapToTheirGroup) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"gmed", true},  {"gmiv", true},  {"gmjd", true}, {"gmkd", true},
        {"rata", false}, {"gdty", false}, {"gmaj", false}};
    for (const auto& [code, mapped] : cases) {
        // CVXMakeFourCC takes an array of five characters, four letters and the terminator, but
        // the table holds plain pointers. The cast restores the array type, so every code in the
        // table must be exactly four letters long.
        auto n = std::make_shared<CVXNotificationMessage>(
            CVXMakeFourCC(*reinterpret_cast<const char(*)[5]>(code)));
        n->setPeer("g7");
        auto target = CVXInteractionTargetMapper::targetFromMessage(n, nullptr);
        // An assertion that stops the test, because the target is dereferenced right after it.
        ASSERT_EQ(target.has_value(), mapped) << code;
        if (mapped) {
            EXPECT_EQ(*target, CVXInteractionTarget(kCVXTargetTypeGroup, "g7"));
        }
    }
    // A peer alone is not enough: a broadcast gives no target even with one set, and neither does
    // a null message.
    auto broadcast = CVXBroadcastMessage::broadcastForType(CVXMakeFourCC("spet"));
    broadcast->setPeer("g7");
    EXPECT_FALSE(CVXInteractionTargetMapper::targetFromMessage(broadcast, nullptr));
    EXPECT_FALSE(CVXInteractionTargetMapper::targetFromMessage(nullptr, nullptr));
}

// Records every call on a target as text, so a test can check which target arrived and in what
// order. All targets share the same two records, one for notification and one for permission
// settings.
class FakeSettingManager : public CVXModule, public CVXSettingService {
public:
    using CVXModule::CVXModule;
    std::shared_ptr<CVXExpandoObject> globalNotifySettingInfo() override { return notify; }
    std::shared_ptr<CVXExpandoObject> notifySettingInfoForTarget(
        const CVXInteractionTarget& target) override {
        calls.push_back("notify " + target.description());
        return notify;
    }
    void configNotifySettingForTarget(const CVXInteractionTarget& target,
                                      const RecordBlock& block) override {
        calls.push_back("configNotify " + target.description());
        // The block edits the shared record before this call returns, so the change can be read
        // from notify at once.
        block(notify);
    }
    std::shared_ptr<CVXExpandoObject> permissionSettingInfoForTarget(
        const CVXInteractionTarget& target, bool forUser) override {
        calls.push_back("permission " + target.description() + (forUser ? " yes" : " no"));
        return permission;
    }
    void synchronizeCabinVisableWhenAcceptFriend(const CVXInteractionTarget& target) override {
        calls.push_back("syncCabin " + target.description());
    }
    void configPermissionSettingForTarget(const CVXInteractionTarget& target,
                                          const RecordBlock& block,
                                          StatusCallback callback) override {
        calls.push_back("configPermission " + target.description());
        block(permission);
        // The edit has been made by now, yet the answer is a failure with a text of its own, which
        // shows whether the caller hears the module's status and not a made-up one. The callback
        // may be empty.
        if (callback) {
            callback(CVXStatusInfo::failedWithInfo("refused"));
        }
    }
    std::vector<std::string> calls;
    std::shared_ptr<CVXExpandoObject> notify = CVXExpandoObject::expando();
    std::shared_ptr<CVXExpandoObject> permission = CVXExpandoObject::expando();
};

class TestFriend : public CVXInteractionObject {
public:
    // The provider is taken as a weak pointer, so the test's own shared pointer is what keeps the
    // container alive.
    TestFriend(std::weak_ptr<CVXManagerProvider> provider, std::string identifier)
        : CVXInteractionObject(std::move(provider)) {
        setTarget(CVXInteractionTarget(kCVXTargetTypeUser, std::move(identifier)));
    }
};

TEST(CVXInteractionObjectTest, SettingsGoToTheSettingsModuleWithTheObjectsTarget) {
    auto provider = std::make_shared<FakeContainer>();
    TestFriend alone(provider, "bob@ship");
    EXPECT_EQ(alone.notifySettingInfo(), nullptr);  // no settings module yet
    // Without a module there is no record, so the edit block must not run at all.
    alone.configNotifySettingUsingBlock([](const auto&) { FAIL() << "no module to edit"; });
    std::optional<CVXStatusInfo> heard;
    // The permission call has a callback, so here the missing module must be reported as an error,
    // and before the call returns, as heard is read straight after it.
    alone.configPermissionSettingUsingBlock([](const auto&) { FAIL() << "no module to edit"; },
                                            [&](const CVXStatusInfo& status) { heard = status; });
    ASSERT_TRUE(heard);
    EXPECT_TRUE(heard->isError());

    auto settings = provider->add<FakeSettingManager>("CVXSettingManager");
    TestFriend bob(provider, "bob@ship");
    EXPECT_EQ(bob.notifySettingInfo(), settings->notify);
    bob.configNotifySettingUsingBlock(
        [](const auto& record) { record->setProperty("enableMessageNotify", false); });
    EXPECT_FALSE(settings->notify->property("enableMessageNotify").toBool(true));
    EXPECT_EQ(bob.permissionSettingInfoforUser(false), settings->permission);
    // Cleared so that the error heard earlier cannot pass for the answer to the next call.
    heard.reset();
    bob.configPermissionSettingUsingBlock(
        [](const auto& record) { record->setProperty("cabinvisible", false); },
        [&](const CVXStatusInfo& status) { heard = status; });
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->errorInfo(), "refused");

    const std::string t = "1970496882.bob@ship";
    // The whole list is compared, so order and number count too: one call each, all with bob's
    // target, and " no" for the false given as forUser.
    EXPECT_EQ(settings->calls,
              (std::vector<std::string>{"notify " + t, "configNotify " + t,
                                        "permission " + t + " no", "configPermission " + t}));
}

// The own user asks the settings module for what a newly accepted friend
// shows him.
TEST(CVXInteractionObjectTest, TheOwnUserFetchesTheCabinVisibilityOfANewFriend) {
    auto provider = std::make_shared<FakeContainer>();
    CVXUser me("alice@ship", nullptr, provider);
    // Without the module the request must simply do nothing; it is not made up for later, as the
    // list below holds a single call.
    me.getPermissionSetting(CVXInteractionTarget(kCVXTargetTypeUser, "bob@ship"));  // no module
    auto settings = provider->add<FakeSettingManager>("CVXSettingManager");
    me.getPermissionSetting(CVXInteractionTarget(kCVXTargetTypeUser, "bob@ship"));
    EXPECT_EQ(settings->calls, std::vector<std::string>{"syncCabin 1970496882.bob@ship"});
}

}  // namespace
