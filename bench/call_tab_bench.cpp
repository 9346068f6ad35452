// The call tab's friends page beside its floor: 2,000 friends with Chinese,
// Latin and digit names, the index rebuilt on the main queue (initials, the
// name order, the table's reload, the first frame at scale 2) beside 2,000
// bare initials; and a frame of the friends page scrolled by a finger's
// step.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/chat/calls/CVXCallConversationViewController.h"

namespace {

// Twenty entries, matched by the `% 20` in friends(): a shorter list needs that divisor lowered
// too, or the index runs past its end.
const char* const kHan[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                            "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};

// The generator starts from a fixed seed, so each call yields the same names in the same order;
// the tab and the bare floor therefore work on equal input. Names cycle by index: 0 gives six
// Latin letters, 1 two characters from kHan, 2 a number below 1000 followed by 号, then 3 is Latin
// again.
std::vector<CVXCallFriendEntry> friends() {
    std::mt19937 random(52);
    std::vector<CVXCallFriendEntry> entries;
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        switch (i % 3) {
            case 0:
                name = std::string(1, char('A' + random() % 26));
                for (int k = 0; k < 5; ++k) {
                    name += char('a' + random() % 26);
                }
                break;
            case 1:
                name = std::string(kHan[random() % 20]) + kHan[random() % 20];
                break;
            default:
                name = std::to_string(random() % 1000) + "号";
                break;
        }
        // Numbers run from 8000 to 9999, so no two friends share one.
        auto record = CVXExpandoObject::expando();
        record->setProperty("roomTelephone", std::to_string(8000 + i));
        // The last field is false for every fourth friend (0, 4, 8 and so on), which makes 500 of
        // the 2,000.
        entries.push_back({nullptr, name, nullptr, record, i % 4 != 0});
    }
    return entries;
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : friends()) {
        out.push_back(e.name);
    }
    return out;
}

struct Screen {
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<CVXCallConversationViewController> tab;

    Screen() {
        window->makeKeyAndVisible();
        window->setRootViewController(root);
        tab = std::dynamic_pointer_cast<CVXCallConversationViewController>(
            UIStoryboard::storyboardWithName("Call")->instantiateViewControllerWithIdentifier(
                "CallConversationViewController"));
        auto entries = friends();
        // The list is built once and captured; each call hands out a copy, so a timed rebuild pays
        // for copying the entries but not for making them up.
        tab->setFriendSource([entries] { return entries; });
        root->view()->addSubview(tab->view());
        tab->topSelectedButtonAction(*tab->buttonWithTag(CVXCallScreenBase::TagFriendsButton));
        // Waits for the first rebuild, at most 30 seconds, so that the benchmarks start on a
        // filled list and do not count this one.
        platform::dispatch::runMainQueueUntil([&] { return tab->rebuildCount() > 0; },
                                              std::chrono::seconds(30));
    }
    // Detaches the root controller while window, root and tab are all still alive; the members are
    // destroyed only after this body.
    ~Screen() { window->setRootViewController(nullptr); }
};

// A friend change reaches the tab through the bus; the rebuild, the reload
// and the first frame run on the main queue.
void BM_CallFriendsRebuildAndFirstFrame(benchmark::State& state) {
    Screen screen;
    auto bus = CVXEventBus::sharedInstance();
    for (auto _ : state) {
        // Read before the event goes out, so the wait below ends only on a later rebuild: from 1,
        // it runs until the count is 2.
        size_t before = screen.tab->rebuildCount();
        bus->publishEvent(CVXEvent::FriendChanged, CVXValue::map({}));
        platform::dispatch::runMainQueueUntil([&] { return screen.tab->rebuildCount() > before; },
                                              std::chrono::seconds(30));
        screen.window->layoutIfNeeded();
        benchmark::DoNotOptimize(platform::host::HeadlessHost::render(*screen.window, 2.0));
    }
    state.counters["listed"] = double(screen.tab->friendsDataArray().objectCount());
}
BENCHMARK(BM_CallFriendsRebuildAndFirstFrame)->Unit(benchmark::kMillisecond);

void BM_BareFirstPhoeticUppercase(benchmark::State& state) {
    // Made outside the loop, so one iteration times just the 2,000 calls.
    const auto all = names();
    for (auto _ : state) {
        for (const auto& n : all) {
            benchmark::DoNotOptimize(c_firstPhoeticUppercase(n));
        }
    }
}
BENCHMARK(BM_BareFirstPhoeticUppercase)->Unit(benchmark::kMillisecond);

// One frame of the friends page after a finger's step of 40 points.
void BM_CallFriendsScrolledFrame(benchmark::State& state) {
    Screen screen;
    auto& table = screen.tab->friendshipTableView();
    // The layout comes first because the content height read next depends on it.
    screen.window->layoutIfNeeded();
    const double end = table.contentSize().height - table.bounds().size.height;
    double y = 0;
    for (auto _ : state) {
        // Goes back to the top rather than past the end: with an end of 100 the offsets run 40,
        // 80, 0, 40. With an end under 40 the page stays at 0.
        y = y + 40 > end ? 0 : y + 40;
        table.setContentOffset({0, y});
        screen.window->layoutIfNeeded();
        benchmark::DoNotOptimize(platform::host::HeadlessHost::render(*screen.window, 2.0));
    }
}
BENCHMARK(BM_CallFriendsScrolledFrame)->Unit(benchmark::kMillisecond);

}  // namespace
