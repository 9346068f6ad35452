// A 500-member group: the member grid sorted and built; the owner's page
// with that grid, its first frame drawn at scale 2; and the rebuild a member
// change causes (a new grid, the title, the grid's section reloaded). Beside
// them, a bare std::sort of the same names lower-cased beforehand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/host/HeadlessHost.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXGroupAdminDetailTableViewController.h"
#include "ui/contacts/widgets/CVXUserListView.h"

namespace {

const char* const kHanNames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "雷", "明", "华", "伟", "芳", "娜", "敏", "静", "丽", "强"};

// The fixed seed gives the same 500 members on each call. Odd numbers get a capital and five small
// letters, even numbers two Chinese characters. Number 7 is marked both as me and as owner, so the
// group has one owner and it is the viewer.
CVXUserListMembers fiveHundred() {
    std::mt19937 random(500);
    CVXUserListMembers out;
    for (int i = 0; i < 500; ++i) {
        CVXUserListMember m;
        m.identifier = "p" + std::to_string(i) + "@ship.local";
        std::string name;
        if (i % 2) {
            name = std::string(1, char('A' + random() % 26));
            for (int k = 0; k < 5; ++k) {
                name += char('a' + random() % 26);
            }
        } else {
            name = std::string(kHanNames[random() % 20]) + kHanNames[random() % 20];
        }
        m.name = name;
        m.isMe = i == 7;
        m.isOwner = i == 7;
        out.push_back(std::move(m));
    }
    // Shuffled last, so that Latin and Chinese names no longer alternate and a member's place no
    // longer follows from its id.
    std::shuffle(out.begin(), out.end(), random);
    return out;
}

void BM_MemberGridSortAndBuild(benchmark::State& state) {
    const auto members = fiveHundred();
    for (auto _ : state) {
        // A new grid for each iteration, so creating it is timed too and nothing is left over from
        // the last build.
        auto grid = CVXUserListView::create();
        grid->setState(2);
        grid->p_iniViewFromArray(members);
        benchmark::DoNotOptimize(grid->heights());
    }
}
BENCHMARK(BM_MemberGridSortAndBuild)->Unit(benchmark::kMillisecond);

void BM_BareSortOfPreLoweredMemberNames(benchmark::State& state) {
    std::vector<std::string> names;
    for (const auto& m : fiveHundred()) {
        // fiveHundred gives each member a name, so it is read without a test.
        std::string lowered = *m.name;
        // The lambda takes an unsigned char because std::tolower is undefined for negative values
        // such as the bytes of Chinese names where char is signed.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        names.push_back(lowered);
    }
    for (auto _ : state) {
        // Copied anew, or each pass after the first would sort names already in order.
        auto copy = names;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_BareSortOfPreLoweredMemberNames)->Unit(benchmark::kMillisecond);

// Holds a window with the owner's page in it. The storyboard must have a controller of this class
// under the identifier, else the cast gives null. Both members are ready before the constructor
// body joins them.
struct OwnerPage {
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    std::shared_ptr<CVXGroupAdminDetailTableViewController> page =
        std::dynamic_pointer_cast<CVXGroupAdminDetailTableViewController>(
            UIStoryboard::storyboardWithName("Group")->instantiateViewControllerWithIdentifier(
                "GroupAdminDetailTableViewController"));
    OwnerPage() {
        window->makeKeyAndVisible();
        window->setRootViewController(UINavigationController::withRoot(page));
    }
    // Takes the page out while window and page are both still alive.
    ~OwnerPage() { window->setRootViewController(nullptr); }
};

void BM_OwnerPageFirstFrame(benchmark::State& state) {
    const auto members = fiveHundred();
    for (auto _ : state) {
        // Made and torn down inside the loop, so the time includes loading the page from the
        // storyboard. The members go in before the layout, so the first frame already has the
        // grid.
        OwnerPage owner;
        owner.page->showMembers(members);
        owner.window->layoutIfNeeded();
        benchmark::DoNotOptimize(platform::host::HeadlessHost::render(*owner.window, 2.0));
    }
}
BENCHMARK(BM_OwnerPageFirstFrame)->Unit(benchmark::kMillisecond);

// The page as it opens with no member read yet: what the grid adds above.
void BM_OwnerPageFirstFrameWithoutMembers(benchmark::State& state) {
    for (auto _ : state) {
        OwnerPage owner;
        owner.window->layoutIfNeeded();
        benchmark::DoNotOptimize(platform::host::HeadlessHost::render(*owner.window, 2.0));
    }
}
BENCHMARK(BM_OwnerPageFirstFrameWithoutMembers)->Unit(benchmark::kMillisecond);

// The frame drawn when the 500 members arrive on a page already shown.
void BM_OwnerPageMembersArriveAndDraw(benchmark::State& state) {
    const auto members = fiveHundred();
    OwnerPage owner;
    // Lays out the empty page before the timing starts, so that its opening is not counted.
    owner.window->layoutIfNeeded();
    for (auto _ : state) {
        owner.page->showMembers(members);
        owner.window->layoutIfNeeded();
        benchmark::DoNotOptimize(platform::host::HeadlessHost::render(*owner.window, 2.0));
    }
}
BENCHMARK(BM_OwnerPageMembersArriveAndDraw)->Unit(benchmark::kMillisecond);

void BM_OwnerPageMemberChangeRebuild(benchmark::State& state) {
    auto members = fiveHundred();
    OwnerPage owner;
    // The page has its members before the timing starts, so each pass replaces a list already
    // shown. No frame is rendered in the loop, which leaves the rebuild and the layout.
    owner.page->showMembers(members);
    owner.window->layoutIfNeeded();
    for (auto _ : state) {
        owner.page->showMembers(members);
        owner.window->layoutIfNeeded();
    }
}
BENCHMARK(BM_OwnerPageMemberChangeRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
