// The contacts screen's rebuild, first frame and search beside their floors: the book of
// 5,000 friends (half Latin, half Chinese names), 500 groups and 20 service
// accounts built from their names, beside a bare std::sort of the same names
// lower-cased beforehand; a roster change as the screen meets it once its
// coalescing delay has passed (the book rebuilt, the table reloaded, the
// frame drawn), beside that sort and the same rows drawn with bare Cairo and
// Pango, in turns; and a keyword's case-blind search over the
// nickname, pinyin and real name of those entries and of 50,000 passengers,
// sorted as the panel sorts, beside a bare find on texts lower-cased
// beforehand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/floors/BareRows.h"
#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CVXPhoneticName.h"
#include "modules/friends/CVXFriend.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXContactsBook.h"
#include "ui/contacts/CVXFriendListViewController.h"

namespace {

const char* const kHan[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                            "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗",
                            "雷", "明", "华", "伟", "芳", "娜", "敏", "静", "丽", "强"};

std::string latinName(std::mt19937& random) {
    std::string name(1, char('A' + random() % 26));
    for (int i = 0, n = 3 + int(random() % 6); i < n; ++i) {
        name += char('a' + random() % 26);
    }
    return name;
}

std::string hanName(std::mt19937& random) {
    std::string name;
    for (int i = 0, n = 2 + int(random() % 2); i < n; ++i) {
        name += kHan[random() % (sizeof kHan / sizeof *kHan)];
    }
    return name;
}

std::vector<CVXContactEntry> roster() {
    std::mt19937 random(49);
    std::vector<CVXContactEntry> entries;
    for (int i = 0; i < 5000; ++i) {
        entries.push_back(
            {nullptr, kCVXTargetTypeUser, i % 2 ? hanName(random) : latinName(random)});
    }
    for (int i = 0; i < 500; ++i) {
        entries.push_back({nullptr, kCVXTargetTypeGroup, "Group " + latinName(random)});
    }
    for (int i = 0; i < 20; ++i) {
        entries.push_back({nullptr, kCVXTargetTypePublic, "Service " + latinName(random)});
    }
    return entries;
}

void BM_ContactsRebuild(benchmark::State& state) {
    const auto entries = roster();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVXBuildContacts(entries));
    }
}
BENCHMARK(BM_ContactsRebuild)->Unit(benchmark::kMillisecond);

void BM_BareSortOfPreLoweredNames(benchmark::State& state) {
    std::vector<std::string> lowered;
    for (const auto& e : roster()) {
        lowered.push_back(platform::foundation::toLower(e.name));
    }
    for (auto _ : state) {
        auto copy = lowered;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_BareSortOfPreLoweredNames)->Unit(benchmark::kMillisecond);

// Names by identifier, as the user, group and account modules give them.
struct Names : CVXDescriptorProvider {
    std::map<std::string, std::string> names;
    std::optional<std::string> nameForIdentifier(const std::string& id) override {
        auto it = names.find(id);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    CVXImageRef avatarForIdentifier(const std::string&) override { return nullptr; }
    CVXImageRef defaultAvatar() override { return nullptr; }
};

// The floor's screen: the book's first rows of three tiles under their
// section titles, each tile a round picture with its rim and the name
// centred under it, over the screen's dark ground.
class BareContacts {
public:
    BareContacts() : avatar_(barerows::picture(128, 2)) {}
    ~BareContacts() { cairo_surface_destroy(avatar_); }
    void draw(const std::vector<std::string>& sorted) {
        cairo_t* cr = frame_.begin();
        cairo_set_source_rgb(cr, 0.15, 0.2, 0.3);
        cairo_paint(cr);
        barerows::fillRounded(cr, 10, 72, 276, 44, 5, 1, 1, 1, 0.2);
        text_.line(cr, "新的朋友", 16, false, 25, 84, 200, false, 1);
        const double tile = (320 - 34) / 3.0;
        size_t next = 0;
        for (double y = 124; y < 568 && next < sorted.size(); y += 140) {
            text_.line(cr, sorted[next].substr(0, 1), 14, true, 15, y + 4, 290, false, 1);
            for (int i = 0; i < 3 && next < sorted.size(); ++i, ++next) {
                const double x = i * tile;
                barerows::drawPicture(cr, avatar_, x + (tile - 64) / 2, y + 36, 64, 32, 2);
                cairo_arc(cr, x + tile / 2, y + 68, 32 - 1.25, 0, 2 * M_PI);
                cairo_set_line_width(cr, 2.5);
                cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
                cairo_stroke(cr);
                text_.line(cr, sorted[next], 13, false, x + 4, y + 106, tile - 8, true, 1);
            }
        }
        text_.line(cr, "通讯录", 17, true, 0, 31, 320, true, 1);
        frame_.end(cr, text_);
    }

private:
    barerows::Text text_;
    barerows::Frame frame_;
    cairo_surface_t* avatar_;
};

// The screen meets a roster change once its coalescing delay has passed:
// the book rebuilt from the roster (off the main queue in the application),
// the table reloaded with it and the first frame drawn at scale 2. The
// floor sorts the names lowered beforehand and draws the first rows bare.
void BM_ContactsReloadAndFirstFrame(benchmark::State& state) {
    auto names = std::make_shared<Names>();
    for (CVXFourCC kind : {kCVXTargetTypeUser, kCVXTargetTypeGroup, kCVXTargetTypePublic}) {
        (void)CVXDescriptorFacade::facade()->registerProvider(names, kind);
    }
    CVXRosterManager::Items items;
    std::vector<std::string> lowered;
    int n = 0;
    for (const auto& e : roster()) {
        std::string id = "p" + std::to_string(n++) + "@ship.local";
        names->names[id] = e.name;
        lowered.push_back(platform::foundation::toLower(e.name));
        auto info = CVXExpandoObject::expando();
        info->setProperty("identifier", CVXValue(id));
        CVXFourCC type = e.kind == kCVXTargetTypeUser    ? CVXMakeFourCC("user")
                         : e.kind == kCVXTargetTypeGroup ? CVXMakeFourCC("grop")
                                                         : CVXMakeFourCC("publ");
        info->setProperty("type", CVXValue(uint64_t(type)));
        items.push_back(std::make_shared<CVXRosterItem>(info, nullptr));
    }
    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto list = std::dynamic_pointer_cast<CVXFriendListViewController>(
        UIStoryboard::storyboardWithName("Friend")->instantiateViewControllerWithIdentifier(
            "friendListViewController"));
    list->setRosterSource([items] { return items; });
    window->setRootViewController(UINavigationController::withRoot(list));
    platform::dispatch::runMainQueueUntil([&] { return list->rebuildCount() > 0; },
                                          std::chrono::seconds(30));
    state.counters["entries"] = double(list->contactsArray()->objectCount());
    auto frame = platform::graphics::Bitmap::create(window->frame().size, 2.0);
    BareContacts floor;
    barerows::InTurns turns;
    for (auto _ : state) {
        turns.ours([&] {
            benchmark::DoNotOptimize(CVXBuildContacts(CVXContactEntries(items)));
            list->tableView().reloadData();
            platform::host::HeadlessHost::renderInto(*window, *frame);
        });
        state.SetIterationTime(turns.lastOurs());
        turns.floor([&] {
            auto sorted = lowered;
            std::sort(sorted.begin(), sorted.end());
            floor.draw(sorted);
        });
    }
    // Alive: the rows shown and those kept for reuse.
    auto& table = list->tableView();
    state.counters["cells_alive"] = double(table.visibleCells().size() + table.reusableCellCount());
    turns.report(state);
    window->setRootViewController(nullptr);
}
BENCHMARK(BM_ContactsReloadAndFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Person {
    std::string nickname, pinyin, realname;
};

std::vector<Person> people(size_t count) {
    std::mt19937 random(7);
    std::vector<Person> out;
    for (size_t i = 0; i < count; ++i) {
        std::string han = hanName(random);
        std::string pinyin = platform::foundation::toLatin(han);
        pinyin.erase(std::remove(pinyin.begin(), pinyin.end(), ' '), pinyin.end());
        out.push_back({i % 2 ? han : latinName(random), pinyin, latinName(random)});
    }
    return out;
}

// The host's matching and the panel's order: nickname, else pinyin, else
// real name; titles that begin with the keyword first, then the name order.
void search(benchmark::State& state, size_t count) {
    const auto all = people(count);
    const std::string keyword = "LI";
    for (auto _ : state) {
        std::vector<std::pair<bool, CVXPhoneticSortKey>> found;
        for (const auto& p : all) {
            if (platform::foundation::findIgnoringCase(p.nickname, keyword) ||
                platform::foundation::findIgnoringCase(p.pinyin, keyword) ||
                platform::foundation::findIgnoringCase(p.realname, keyword)) {
                auto key = CVXPhoneticKey(p.nickname);
                bool prefix = key.lowered.rfind("li", 0) == 0;
                found.emplace_back(!prefix, std::move(key));
            }
        }
        std::sort(found.begin(), found.end());
        benchmark::DoNotOptimize(found);
        state.counters["found"] = double(found.size());
    }
}
void BM_SearchContacts(benchmark::State& state) {
    search(state, 5520);
}
void BM_SearchPassengers(benchmark::State& state) {
    search(state, 50000);
}
BENCHMARK(BM_SearchContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPassengers)->Unit(benchmark::kMillisecond);

void BM_BareFindOnPreLoweredPassengers(benchmark::State& state) {
    std::vector<std::string> texts;
    for (const auto& p : people(50000)) {
        texts.push_back(
            platform::foundation::toLower(p.nickname + "\n" + p.pinyin + "\n" + p.realname));
    }
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto& t : texts) {
            hits += t.find("li") != std::string::npos;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_BareFindOnPreLoweredPassengers)->Unit(benchmark::kMillisecond);

}  // namespace
