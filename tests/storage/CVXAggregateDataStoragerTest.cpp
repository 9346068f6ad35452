/*
 * Runs the aggregate storager against gmock members to pin down its routing: an operation on a
 * record type goes, with its arguments and status unchanged, to the member whose filter accepts
 * that type, while the account identifier is sent to the members regardless of type. The members
 * are strict mocks, so a call without a matching expectation fails the test, and this is how the
 * cases prove that a type reaches nobody. Expectations must therefore be set before the aggregate
 * is called.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "storage/CVXAggregateDataStorager.h"

using ::testing::Ref;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

// Each overload of objectsForType has its own mock, told apart by its parameter list, so
// forwarding to the wrong overload trips a strict mock. The override specifier turns a signature
// that drifts from the interface into a compile error.
class MockStorager : public CVXDataStorager {
public:
    MOCK_METHOD(CVXStatusInfo, setStoragerIdentifier, (const std::optional<std::string>&),
                (override));
    MOCK_METHOD(std::string, storagerIdentifier, (), (const, override));
    MOCK_METHOD(CVXStatusInfo, storeObject, (const CVXValue&, std::string_view, CVXFourCC),
                (override));
    MOCK_METHOD(CVXStatusInfo, removeObjectForKey, (std::string_view, CVXFourCC), (override));
    MOCK_METHOD(CVXStatusInfo, removeAllObjectsForType, (CVXFourCC), (override));
    MOCK_METHOD(CVXStatusInfo, removeObjectsForType, (CVXFourCC, std::string_view, const CVXValue&),
                (override));
    MOCK_METHOD(CVXValue, objectForKey, (std::string_view, CVXFourCC, CVXStatusInfo&), (override));
    MOCK_METHOD(CVXValue::List, objectsForType, (CVXFourCC, CVXStatusInfo&), (override));
    MOCK_METHOD(CVXValue::List, objectsForType, (CVXFourCC, int64_t, int64_t, CVXStatusInfo&),
                (override));
    MOCK_METHOD(CVXValue::List, objectsForType,
                (CVXFourCC, std::string_view, const CVXValue&, CVXStatusInfo&), (override));
    MOCK_METHOD(CVXValue::List, objectsForType,
                (CVXFourCC, std::string_view, const CVXValue&, std::string_view, bool, int64_t,
                 int64_t, CVXStatusInfo&),
                (override));
};

// Builds a filter for a single record type. The code is captured by value, so the filter stays
// valid after this call returns.
auto only(CVXFourCC code) {
    return [code](CVXFourCC type) { return type == code; };
}

}  // namespace

// With no member to accept a type, a write still answers a status without error and a read answers
// null or an empty list, so a caller need not ask first whether anything was added.
TEST(CVXAggregateDataStorager, WithoutMembersReadsAnswerNothingAndWritesDoNothing) {
    CVXAggregateDataStorager aggregate;
    EXPECT_FALSE(aggregate.storeObject("v", "k", kCVXRecordTypeUser).isError());
    EXPECT_FALSE(aggregate.removeObjectForKey("k", kCVXRecordTypeUser).isError());
    EXPECT_FALSE(aggregate.removeAllObjectsForType(kCVXRecordTypeUser).isError());
    EXPECT_FALSE(aggregate.removeObjectsForType(kCVXRecordTypeUser, "a", 1).isError());
    EXPECT_FALSE(aggregate.setStoragerIdentifier("alice").isError());
    CVXStatusInfo error;
    EXPECT_TRUE(aggregate.objectForKey("k", kCVXRecordTypeUser, error).isNull());
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeUser, error).empty());
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeUser, 0, 20, error).empty());
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeUser, "a", 1, error).empty());
    EXPECT_TRUE(
        aggregate.objectsForType(kCVXRecordTypeUser, "a", 1, "b", true, 0, 20, error).empty());
    EXPECT_FALSE(error.isError());
    EXPECT_EQ(aggregate.storagerIdentifier(), "");
}

// Sets up one expected call per operation, then makes the calls and compares what comes back. The
// writes answer a failure and the list reads answer data, so both kinds of result are followed
// back to the caller.
TEST(CVXAggregateDataStorager, EachOperationReachesTheMemberOfItsTypeUnchanged) {
    auto messages = std::make_shared<StrictMock<MockStorager>>();
    auto users = std::make_shared<StrictMock<MockStorager>>();
    CVXAggregateDataStorager aggregate;
    aggregate.addDataStorager(messages, only(kCVXRecordTypeMessage));
    aggregate.addDataStorager(users, [](CVXFourCC type) {
        return type == kCVXRecordTypeUser || type == kCVXRecordTypeGroup;
    });

    const auto msge = kCVXRecordTypeMessage;
    const auto user = kCVXRecordTypeUser;
    const CVXStatusInfo full = CVXStatusInfo::failedWithInfo("disk full");
    EXPECT_CALL(*messages, storeObject(CVXValue("m1"), "g1", msge)).WillOnce(Return(full));
    EXPECT_CALL(*messages, removeObjectForKey("g1", msge)).WillOnce(Return(full));
    EXPECT_CALL(*messages, removeAllObjectsForType(msge)).WillOnce(Return(full));
    EXPECT_CALL(*messages, removeObjectsForType(msge, "target", CVXValue("t")))
        .WillOnce(Return(full));
    CVXStatusInfo error;
    // Ref compares addresses: the member must be given the caller's own status object, not a
    // temporary. The action is a lambda because it has to fill that status as well as return a
    // value.
    EXPECT_CALL(*users, objectForKey("u1", user, Ref(error)))
        .WillOnce([](auto, auto, CVXStatusInfo& e) {
            e = CVXStatusInfo::failedWithInfo("fetch failed");
            return CVXValue("alice");
        });
    // The three lists from this member hold 1, 2 and 3 entries, so the size the caller sees tells
    // which overload answered.
    EXPECT_CALL(*users, objectsForType(user, Ref(error))).WillOnce(Return(CVXValue::List{1}));
    EXPECT_CALL(*users, objectsForType(user, 20, 10, Ref(error)))
        .WillOnce(Return(CVXValue::List{1, 2}));
    EXPECT_CALL(*users, objectsForType(user, "name", CVXValue("a"), Ref(error)))
        .WillOnce(Return(CVXValue::List{1, 2, 3}));
    EXPECT_CALL(*messages, objectsForType(msge, "target", CVXValue("t"), "timestamp", false, 0, 20,
                                          Ref(error)))
        .WillOnce(Return(CVXValue::List{4}));

    // The member's status reaches the caller.
    EXPECT_EQ(aggregate.storeObject("m1", "g1", msge).errorInfo(), "disk full");
    EXPECT_EQ(aggregate.removeObjectForKey("g1", msge).errorInfo(), "disk full");
    EXPECT_EQ(aggregate.removeAllObjectsForType(msge).errorInfo(), "disk full");
    EXPECT_EQ(aggregate.removeObjectsForType(msge, "target", "t").errorInfo(), "disk full");
    EXPECT_EQ(aggregate.objectForKey("u1", user, error), CVXValue("alice"));
    EXPECT_EQ(error.errorInfo(), "fetch failed");
    EXPECT_EQ(aggregate.objectsForType(user, error).size(), 1u);
    EXPECT_EQ(aggregate.objectsForType(user, 20, 10, error).size(), 2u);
    EXPECT_EQ(aggregate.objectsForType(user, "name", "a", error).size(), 3u);
    EXPECT_EQ(aggregate.objectsForType(msge, "target", "t", "timestamp", false, 0, 20, error),
              CVXValue::List{4});

    // A type nobody accepts reaches nobody (the strict mocks would fail).
    EXPECT_FALSE(aggregate.storeObject("x", "k", kCVXRecordTypeRoster).isError());
    EXPECT_TRUE(aggregate.objectForKey("k", kCVXRecordTypeRoster, error).isNull());

    // Each member has already used up its single expected call for the operation repeated here, so
    // reaching it again after its removal would fail the test even if the answer looked right.
    aggregate.removeDataStorager(users);
    EXPECT_TRUE(aggregate.objectForKey("u1", user, error).isNull());
    aggregate.removeAllDataStoragers();
    EXPECT_FALSE(aggregate.storeObject("m1", "g1", msge).isError());
}

// The identifier is not routed by type: setting it visits both members, while reading it back asks
// just one, since second has no expectation for that call.
TEST(CVXAggregateDataStorager, IdentifierGoesToEveryMember) {
    auto first = std::make_shared<StrictMock<MockStorager>>();
    auto second = std::make_shared<StrictMock<MockStorager>>();
    CVXAggregateDataStorager aggregate;
    aggregate.addDataStorager(first, only(kCVXRecordTypeMessage));
    aggregate.addDataStorager(second, only(kCVXRecordTypeUser));
    aggregate.addDataStorager(first, only(kCVXRecordTypeGroup));  // replaces, not a second member

    // WillOnce also guards against a double visit: first was added twice, yet may be told the name
    // once.
    EXPECT_CALL(*first, setStoragerIdentifier(std::optional<std::string>("alice")))
        .WillOnce(Return(CVXStatusInfo()));
    EXPECT_CALL(*second, setStoragerIdentifier(std::optional<std::string>("alice")))
        .WillOnce(Return(CVXStatusInfo::failedWithInfo("refused")));
    // One member accepts and the other refuses; the refusal is what the caller must hear.
    EXPECT_EQ(aggregate.setStoragerIdentifier("alice").errorInfo(), "refused");

    EXPECT_CALL(*first, storagerIdentifier()).WillOnce(Return("alice"));
    EXPECT_EQ(aggregate.storagerIdentifier(), "alice");
    // The message type was accepted by first until it was added again with the group filter. The
    // new filter took the place of the old one, so this read finds no taker.
    CVXStatusInfo error;
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeMessage, error).empty());  // not first's
}
