/*
 * Checks how posted notifications reach their observers. An observer without a queue is called on
 * the posting thread before post returns, while one with a queue is called there. An empty name
 * hears every notification, and a removed token hears none, even when the removal happens inside
 * the observer's own call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TestSupport.h"

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

TEST(NotificationCenter, DeliversByNameOnThePosterOrOnTheObserversQueue) {
    NotificationCenter center;
    std::vector<std::string> heard;
    auto direct = center.addObserver("CVXAppErrorInfo", [&](const Notification& n) {
        heard.push_back(n.name + ":" + n.userInfo["errCode"].toString());
    });
    auto all =
        center.addObserver("", [&](const Notification& n) { heard.push_back("*" + n.name); });
    // Atomic because the queue's thread writes it and the test reads it.
    std::atomic<std::thread::id> queuedOn{};
    auto queue = platform::dispatch::Queue::createSerial("test.observer");
    center.addObserver(
        "com.corve.apptoast.mark",
        [&](const Notification&) { queuedOn = std::this_thread::get_id(); }, queue);

    center.post("CVXAppErrorInfo", {}, CVXValue::map({{"errCode", "登录失败"}}));
    center.post("com.corve.apptoast.mark", {}, CVXValue::map({{"code", "服务已连接"}}));
    EXPECT_EQ(heard, (std::vector<std::string>{"CVXAppErrorInfo:登录失败", "*CVXAppErrorInfo",
                                               "*com.corve.apptoast.mark"}));
    // The queue is serial, so this empty block returns only after the observer's block queued
    // before it has run.
    queue->sync([] {});
    EXPECT_NE(queuedOn.load(), std::this_thread::get_id());
    EXPECT_NE(queuedOn.load(), std::thread::id{});

    center.removeObserver(direct);
    center.removeObserver(all);
    heard.clear();
    center.post("CVXAppErrorInfo");
    EXPECT_TRUE(heard.empty());
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesWhileHearing) {
    NotificationCenter center;
    int calls = 0;
    // Declared before the observer is added, because the lambda captures it by reference and reads
    // the value assigned once addObserver has returned.
    NotificationCenter::Token token = 0;
    token = center.addObserver("n", [&](const Notification&) {
        ++calls;
        center.removeObserver(token);
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}
