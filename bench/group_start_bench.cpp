// The friend picker's rebuild and the invitation's member filter beside their
// floors: 5,000 friends (half Latin, half Chinese names) filed and sorted into
// a new model, the table reloaded and its first frame drawn at scale 2,
// beside a bare std::sort of the names lower-cased beforehand; and 5,000
// friends less 500 members matched through a set, beside the nested walk of
// every friend against every member (2.5 million comparisons).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "modules/friends/CVXFriend.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXGroupMemberSelectedViewController.h"
#include "ui/contacts/CVXLaunchGroupTableViewController.h"

namespace {

const char* const kHan[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                            "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};

// The fixed seed gives the same list on every call, so the benchmarks here share their names. Odd
// places get 2 or 3 Chinese characters, even places a capital and 3 to 8 small letters. The ids
// count up from 20000000 and are unique, while names may repeat.
std::vector<CVXPickerFriend> friends(size_t count) {
    std::mt19937 random(170);
    std::vector<CVXPickerFriend> out;
    for (size_t i = 0; i < count; ++i) {
        std::string name;
        if (i % 2) {
            for (int k = 0, n = 2 + int(random() % 2); k < n; ++k) {
                name += kHan[random() % (sizeof kHan / sizeof *kHan)];
            }
        } else {
            name = std::string(1, char('A' + random() % 26));
            for (int k = 0, n = 3 + int(random() % 6); k < n; ++k) {
                name += char('a' + random() % 26);
            }
        }
        std::string id = std::to_string(20000000 + i) + "@ship.local";
        out.push_back(
            {std::make_shared<CVXFriend>(id, nullptr, std::weak_ptr<CVXManagerProvider>{}), name});
    }
    return out;
}

void BM_PickerRebuildOf5000Friends(benchmark::State& state) {
    const auto all = friends(5000);
    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto nav = std::dynamic_pointer_cast<UINavigationController>(
        UIStoryboard::storyboardWithName("Group")->instantiateInitialViewController());
    auto launch =
        std::dynamic_pointer_cast<CVXLaunchGroupTableViewController>(nav->viewControllers()[0]);
    // The empty source and the wait below let the page finish a first rebuild of its own before
    // the loop, so that it does not fall into the timed part.
    launch->setFriendSource([] { return std::vector<CVXPickerFriend>{}; });
    window->setRootViewController(nav);
    platform::dispatch::runMainQueueUntil([&] { return launch->rebuildCount() > 0; },
                                          std::chrono::seconds(30));
    for (auto _ : state) {
        launch->showFriends(all);
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(platform::host::HeadlessHost::render(*window, 2.0));
    }
    state.counters["sections"] = double(launch->launchCellManager()->sectionCount());
    window->setRootViewController(nullptr);
}
BENCHMARK(BM_PickerRebuildOf5000Friends)->Unit(benchmark::kMillisecond);

// Lower-casing happens before the loop, so the time is that of a copy and a sort. std::string
// compares bytes, which puts the Chinese names after the Latin ones.
void BM_BareSortOf5000PreLoweredNames(benchmark::State& state) {
    std::vector<std::string> lowered;
    for (const auto& f : friends(5000)) {
        lowered.push_back(platform::foundation::toLower(f.name));
    }
    for (auto _ : state) {
        // Copied anew, as a second sort would meet names already in order.
        auto copy = lowered;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_BareSortOf5000PreLoweredNames)->Unit(benchmark::kMillisecond);

// Takes every tenth friend: places 0, 10 and so on up to 4990 make 500 ids out of 5,000 friends.
// These places are even, so the members all have Latin names.
std::vector<std::string> members(const std::vector<CVXPickerFriend>& all) {
    std::vector<std::string> out;
    for (size_t i = 0; i < all.size(); i += 10) {
        out.push_back(all[i].item->identifier());
    }
    return out;
}

// Both lists are built before the loop, so only the filter and its result's lifetime are timed.
void BM_InvitationListOf5000FriendsLess500Members(benchmark::State& state) {
    const auto all = friends(5000);
    const auto ids = members(all);
    for (auto _ : state) {
        auto listed = CVXGroupMemberSelectedViewController::withoutMembers(all, ids);
        benchmark::DoNotOptimize(listed);
        state.counters["listed"] = double(listed.size());
    }
}
BENCHMARK(BM_InvitationListOf5000FriendsLess500Members)->Unit(benchmark::kMicrosecond);

// Every friend against every member, as a walk from the last friend to the
// first compares them.
void BM_NestedWalkOf5000FriendsAnd500Members(benchmark::State& state) {
    const auto all = friends(5000);
    const auto ids = members(all);
    for (auto _ : state) {
        // The walk removes friends, so each iteration starts from the full list; the copy is part
        // of the time.
        auto copy = all;
        // The test reads i and then lowers it, so the body sees the last place down to 0 and no
        // wrapped index. Going backwards, an erase moves only friends already looked at.
        for (size_t i = copy.size(); i-- > 0;) {
            const std::string id = copy[i].item->target().identifier().value_or("");
            for (const auto& m : ids) {
                if (m == id) {
                    copy.erase(copy.begin() + std::ptrdiff_t(i));
                    // After the erase, place i holds another friend or none, so the comparing must
                    // stop. A friend who is no member costs all 500 comparisons, while a member
                    // stops at its match.
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_NestedWalkOf5000FriendsAnd500Members)->Unit(benchmark::kMicrosecond);

}  // namespace
