// The schedule list over 2,000 entries spread over 60 days (a third of them
// with marks, every kind and colour): the view's load to its first frame at
// scale 2, scrolled to the next entry; and a reload as a schedule event asks
// for it, with its frame (the load once more alone: the process's first). The floor: the same
// sections in a plain table with fixed heights and plain labels, loaded, scrolled and drawn the
// same way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/CVXFoundationEX.h"
#include "core/CVXGroupedArray.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Calendar.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/personal/CVXMyTripTableViewController.h"

namespace {

using Item = std::shared_ptr<CVXScheduleItem>;
// Each entry's start time is worked out from this count, so changing it changes how closely
// entries sit within the 60 days, not how many days they cover.
constexpr int kCount = 2000;

std::vector<Item> entries() {
    // The items are built once, on the first call, and stay for the life of the process. Later
    // calls copy only the vector of shared pointers, so every list in every benchmark works on the
    // same item objects, with start times fixed relative to that first call.
    static const std::vector<Item> items = [] {
        const char* icons[] = {"yinshi", "qinzi", "dianying", "gouwu", "jianshen", "other"};
        const char* colours[] = {"green", "yellow", "purple", "grey"};
        // Starting 30 days back puts about half of the entries in the past and half ahead, so the
        // scroll to the next entry lands near the middle of the list rather than at an end.
        const auto start = platform::foundation::now() - std::chrono::hours(24 * 30);
        std::vector<Item> list;
        for (int i = 0; i < kCount; ++i) {
            auto info = CVXExpandoObject::expando();
            info->setProperty("identifier", "s" + std::to_string(i));
            info->setProperty("title", "Activity number " + std::to_string(i));
            info->setProperty("content", i % 4 ? "Meet at the desk."
                                               : "A longer description of "
                                                 "the activity, with what "
                                                 "to bring and wear.");
            info->setProperty("address", "Deck " + std::to_string(i % 14));
            // The icon index and the colour index come from the same counter, so pairs repeat
            // after 12 entries, and an icon meets only the colours whose index has its parity:
            // "yinshi" comes with green and purple, not with yellow or grey.
            info->setProperty("icon", icons[i % 6]);
            info->setProperty("color", colours[i % 4]);
            info->setProperty("isHot", i % 3 == 0);
            info->setProperty("isPay", i % 5 == 0);
            // 60 * 24 * 60 is 86,400 minutes, the whole 60 days. Multiplying by i before dividing
            // keeps the fractions from adding up: entry 1 starts at minute 43 and entry 1999 at
            // minute 86,356. The product is an int, so an i of 24,856 or more would overflow 32
            // bits. Start times never decrease along the list.
            const auto begin = start + std::chrono::minutes(i * 60 * 24 * 60 / kCount);
            info->setProperty("startTime", begin);
            // Starts are about 43 minutes apart, so an entry of one hour overlaps the next one.
            info->setProperty("endTime", begin + std::chrono::hours(1));
            list.push_back(std::make_shared<CVXScheduleItem>(info, nullptr,
                                                             std::weak_ptr<CVXManagerProvider>()));
        }
        return list;
    }();
    return items;
}

void frame(UIWindow& window, benchmark::State& state) {
    // Layout comes first so that the drawing sees the final positions, and its cost counts as part
    // of the frame. At scale 2 the 320 by 568 window becomes 640 by 1136 pixels.
    window.layoutIfNeeded();
    auto bitmap = platform::host::HeadlessHost::render(window, 2.0);
    if (!bitmap) {
        state.SkipWithError("no frame");
    }
    benchmark::DoNotOptimize(bitmap);
}

std::shared_ptr<CVXMyTripTableViewController> loadList(UIWindow& window) {
    auto list = std::make_shared<CVXMyTripTableViewController>();
    // The function itself is handed over, not a vector, and before the controller enters the
    // window, so the source is in place whenever the view loads.
    list->setSchedulesSource(entries);
    window.setRootViewController(UINavigationController::withRoot(list));
    // Transitions are brought to their end before the scroll, so that the scroll and the frame
    // after it meet a settled screen.
    UIViewController::finishTransitions();
    list->scrollNow();
    return list;
}

void BM_ScheduleListFirstFrame(benchmark::State& state) {
    // The entries are the schedule module's, in memory before the list opens.
    entries();
    // One window serves all rounds, so making it and showing it are not in the times.
    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    for (auto _ : state) {
        auto list = loadList(*window);
        frame(*window, state);
        state.PauseTiming();
        // Taking the controller out of the window, and running what is then waiting on the main
        // queue, is kept out of the time and cannot spill into the next round's load.
        window->setRootViewController(nullptr);
        platform::dispatch::drainMainQueue();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScheduleListFirstFrame)->Unit(benchmark::kMillisecond);
// Run alone, its one load meets every cache of the process cold.
BENCHMARK(BM_ScheduleListFirstFrame)
    ->Name("BM_ScheduleListFirstFrameCold")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ScheduleListReloadOnEvent(benchmark::State& state) {
    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    // The load and the first frame happen before the loop, so the rounds time only reloads of a
    // list already on screen. The source returns the same items at each call, so the data does not
    // change between rounds.
    auto list = loadList(*window);
    frame(*window, state);
    for (auto _ : state) {
        list->reloadNow();
        frame(*window, state);
    }
    window->setRootViewController(nullptr);
}
BENCHMARK(BM_ScheduleListReloadOnEvent)->Unit(benchmark::kMillisecond);

// The floor: the same days and entries, fixed heights, plain labels.
class PlainSchedule : public UITableViewController {
public:
    void viewDidLoad() override {
        UITableViewController::viewDidLoad();
        for (const auto& item : entries()) {
            // The day's text is the section key, taken from the real list's own function so that
            // both tables group alike. Grouping happens in each new controller's load, hence
            // inside the floor's time.
            sections_.addObject(item, CVXMyTripTableViewController::dayText(*item));
        }
    }
    int numberOfSectionsInTableView(UITableView&) override { return int(sections_.sectionCount()); }
    int tableViewNumberOfRowsInSection(UITableView&, int s) override {
        return int(sections_.numberOfObjectsInSectionIndex(size_t(s)));
    }
    // Constant heights need no text measurement: 2,000 rows make 200,000 points before the
    // headers, and at most seven rows touch a 568-point screen.
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        return 100;
    }
    double tableViewHeightForHeaderInSection(UITableView&, int) override { return 45; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& table, const NSIndexPath& path) override {
        // Null means that no cell is free for reuse, so one is made under the same identifier. The
        // title is set on both paths, since a reused cell still holds its former row's text.
        auto cell = table.dequeueReusableCellWithIdentifier("plain");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(platform::uikit::TableViewCellStyle::Default,
                                                     "plain");
        }
        auto item = sections_.objectAtSectionIndex(size_t(path.section), size_t(path.row));
        cell->textLabel().setText(item ? (*item)->scheduleInfo()->property("title").toString()
                                       : std::string());
        return cell;
    }
    // Filled by viewDidLoad and so empty until the view has loaded. The benchmark reads it
    // directly to find its scroll target.
    CVXMyTripTableViewController::Sections sections_;
};

void BM_PlainScheduleTableFloor(benchmark::State& state) {
    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    for (auto _ : state) {
        auto plain = std::make_shared<PlainSchedule>();
        window->setRootViewController(UINavigationController::withRoot(plain));
        UIViewController::finishTransitions();
        // The row is picked by the real list's own rule, which needs the sections filled by the
        // load above. With no target the table stays where it is; otherwise it jumps without
        // animation, so the frame shows the final position.
        if (auto target = CVXMyTripTableViewController::scrollTarget(plain->sections_,
                                                                     platform::foundation::now())) {
            plain->tableView().scrollToRowAtIndexPath(
                *target, platform::uikit::TableViewScrollPosition::Top, false);
        }
        frame(*window, state);
        state.PauseTiming();
        window->setRootViewController(nullptr);
        platform::dispatch::drainMainQueue();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainScheduleTableFloor)->Unit(benchmark::kMillisecond);

}  // namespace
