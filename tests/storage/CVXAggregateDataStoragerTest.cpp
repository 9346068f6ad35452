#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "storage/CVXAggregateDataStorager.h"

using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

class MockStorager : public CVXDataStorager {
public:
    MOCK_METHOD(void, setStoragerIdentifier, (const std::optional<std::string>&, CVXStatusInfo*),
                (override));
    MOCK_METHOD(std::string, storagerIdentifier, (), (const, override));
    MOCK_METHOD(void, storeObject, (const CVXValue&, std::string_view, CVXFourCC, CVXStatusInfo*),
                (override));
    MOCK_METHOD(void, removeObjectForKey, (std::string_view, CVXFourCC, CVXStatusInfo*),
                (override));
    MOCK_METHOD(void, removeAllObjectsForType, (CVXFourCC, CVXStatusInfo*), (override));
    MOCK_METHOD(void, removeObjectsForType,
                (CVXFourCC, std::string_view, const CVXValue&, CVXStatusInfo*), (override));
    MOCK_METHOD(CVXValue, objectForKey, (std::string_view, CVXFourCC, CVXStatusInfo*), (override));
    MOCK_METHOD(CVXValue::List, objectsForType, (CVXFourCC, CVXStatusInfo*), (override));
    MOCK_METHOD(CVXValue::List, objectsForType, (CVXFourCC, int64_t, int64_t, CVXStatusInfo*),
                (override));
    MOCK_METHOD(CVXValue::List, objectsForType,
                (CVXFourCC, std::string_view, const CVXValue&, CVXStatusInfo*), (override));
    MOCK_METHOD(CVXValue::List, objectsForType,
                (CVXFourCC, std::string_view, const CVXValue&, std::string_view, bool, int64_t,
                 int64_t, CVXStatusInfo*),
                (override));
};

auto only(CVXFourCC code) {
    return [code](CVXFourCC type) { return type == code; };
}

}  // namespace

TEST(CVXAggregateDataStorager, WithoutMembersReadsAnswerNothingAndWritesDoNothing) {
    CVXAggregateDataStorager aggregate;
    CVXStatusInfo error;
    aggregate.storeObject("v", "k", kCVXRecordTypeUser, &error);
    aggregate.removeObjectForKey("k", kCVXRecordTypeUser, &error);
    aggregate.removeAllObjectsForType(kCVXRecordTypeUser, &error);
    aggregate.removeObjectsForType(kCVXRecordTypeUser, "a", 1, &error);
    aggregate.setStoragerIdentifier("alice", &error);
    EXPECT_FALSE(error.isError());
    EXPECT_TRUE(aggregate.objectForKey("k", kCVXRecordTypeUser).isNull());
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeUser).empty());
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeUser, 0, 20).empty());
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeUser, "a", 1).empty());
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeUser, "a", 1, "b", true, 0, 20).empty());
    EXPECT_EQ(aggregate.storagerIdentifier(), "");
}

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
    CVXStatusInfo error;
    EXPECT_CALL(*messages, storeObject(CVXValue("m1"), "g1", msge, &error));
    EXPECT_CALL(*messages, removeObjectForKey("g1", msge, &error));
    EXPECT_CALL(*messages, removeAllObjectsForType(msge, &error));
    EXPECT_CALL(*messages, removeObjectsForType(msge, "target", CVXValue("t"), &error));
    EXPECT_CALL(*users, objectForKey("u1", user, &error))
        .WillOnce([](auto, auto, CVXStatusInfo* e) {
            *e = CVXStatusInfo::failedWithInfo("fetch failed");
            return CVXValue("alice");
        });
    EXPECT_CALL(*users, objectsForType(user, &error)).WillOnce(Return(CVXValue::List{1}));
    EXPECT_CALL(*users, objectsForType(user, 20, 10, &error))
        .WillOnce(Return(CVXValue::List{1, 2}));
    EXPECT_CALL(*users, objectsForType(user, "name", CVXValue("a"), &error))
        .WillOnce(Return(CVXValue::List{1, 2, 3}));
    EXPECT_CALL(*messages,
                objectsForType(msge, "target", CVXValue("t"), "timestamp", false, 0, 20, &error))
        .WillOnce(Return(CVXValue::List{4}));

    aggregate.storeObject("m1", "g1", msge, &error);
    aggregate.removeObjectForKey("g1", msge, &error);
    aggregate.removeAllObjectsForType(msge, &error);
    aggregate.removeObjectsForType(msge, "target", "t", &error);
    EXPECT_EQ(aggregate.objectForKey("u1", user, &error), CVXValue("alice"));
    EXPECT_EQ(error.errorInfo(), "fetch failed");  // the member's error reaches the caller
    EXPECT_EQ(aggregate.objectsForType(user, &error).size(), 1u);
    EXPECT_EQ(aggregate.objectsForType(user, 20, 10, &error).size(), 2u);
    EXPECT_EQ(aggregate.objectsForType(user, "name", "a", &error).size(), 3u);
    EXPECT_EQ(aggregate.objectsForType(msge, "target", "t", "timestamp", false, 0, 20, &error),
              CVXValue::List{4});

    // A type nobody accepts reaches nobody (the strict mocks would fail).
    aggregate.storeObject("x", "k", kCVXRecordTypeRoster);
    EXPECT_TRUE(aggregate.objectForKey("k", kCVXRecordTypeRoster).isNull());

    aggregate.removeDataStorager(users);
    EXPECT_TRUE(aggregate.objectForKey("u1", user).isNull());
    aggregate.removeAllDataStoragers();
    aggregate.storeObject("m1", "g1", msge);
}

TEST(CVXAggregateDataStorager, IdentifierGoesToEveryMember) {
    auto first = std::make_shared<StrictMock<MockStorager>>();
    auto second = std::make_shared<StrictMock<MockStorager>>();
    CVXAggregateDataStorager aggregate;
    aggregate.addDataStorager(first, only(kCVXRecordTypeMessage));
    aggregate.addDataStorager(second, only(kCVXRecordTypeUser));
    aggregate.addDataStorager(first, only(kCVXRecordTypeGroup));  // replaces, not a second member

    EXPECT_CALL(*first, setStoragerIdentifier(std::optional<std::string>("alice"), _));
    EXPECT_CALL(*second, setStoragerIdentifier(std::optional<std::string>("alice"), _))
        .WillOnce([](auto, CVXStatusInfo* e) { *e = CVXStatusInfo::failedWithInfo("refused"); });
    CVXStatusInfo error;
    aggregate.setStoragerIdentifier("alice", &error);
    EXPECT_EQ(error.errorInfo(), "refused");

    EXPECT_CALL(*first, storagerIdentifier()).WillOnce(Return("alice"));
    EXPECT_EQ(aggregate.storagerIdentifier(), "alice");
    EXPECT_TRUE(aggregate.objectsForType(kCVXRecordTypeMessage).empty());  // no longer first's
}
