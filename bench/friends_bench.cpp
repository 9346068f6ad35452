// The phone-book finder over 2,000 address-book cards: reading the cards and
// building the records (off the main queue in the application), beside a
// bare read of the same files; and, on the main queue, installing the
// match's answer of 2,000 rows and drawing the first frame at scale 2.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modules/users/CVXUser.h"
#include "platform/device/AddressBook.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXPhoneListTableViewController.h"

namespace {

using platform::device::AddressBook;

constexpr int kCards = 2000;

// 2,000 cards in four files, numbers written with dashes, one in ten with two.
void writeCards() {
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    std::filesystem::create_directories(AddressBook::defaultFolder());
    for (int file = 0; file < 4; ++file) {
        std::ofstream out(AddressBook::defaultFolder() / ("book" + std::to_string(file) + ".vcf"));
        for (int i = file * kCards / 4; i < (file + 1) * kCards / 4; ++i) {
            out << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:船友 " << i << "\r\nN:" << i
                << ";船友;;;\r\nTEL;TYPE=CELL:138-" << 1000 + i % 9000 << "-" << i << "\r\n";
            if (i % 10 == 0) {
                out << "TEL;TYPE=HOME:+86 10 " << i << "\r\n";
            }
            out << "END:VCARD\r\n";
        }
    }
    AddressBook::setAuthorizationStatus(platform::device::AuthorizationStatus::Authorized);
}

void BM_FinderReadsCardsIntoRecords(benchmark::State& state) {
    writeCards();
    AddressBook book;
    size_t records = 0;
    for (auto _ : state) {
        auto built = CVXPhoneRecordsFromPeople(book.people());
        records = built.size();
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_FinderReadsCardsIntoRecords)->Unit(benchmark::kMillisecond);

// The floor: the same files read whole, nothing parsed.
void BM_FinderCardsFloorReadFiles(benchmark::State& state) {
    writeCards();
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(AddressBook::defaultFolder())) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            bytes += text.str().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_FinderCardsFloorReadFiles)->Unit(benchmark::kMillisecond);

void BM_FinderShowsTheMatchOf2000(benchmark::State& state) {
    writeCards();
    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto finder = std::make_shared<CVXPhoneListTableViewController>();
    window->setRootViewController(UINavigationController::withRoot(finder));
    platform::dispatch::runMainQueueUntil([&] { return finder->bookList() != nullptr; },
                                          std::chrono::seconds(5));
    std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> items;
    for (const auto& record : CVXPhoneRecordsFromPeople(AddressBook().people())) {
        items.push_back(CVXPhoneMatchResultItem::resultWithRecord(
            record, std::make_shared<CVXUser>("p" + std::to_string(items.size()) + "@ship.local",
                                              nullptr, std::weak_ptr<CVXManagerProvider>())));
    }
    for (auto _ : state) {
        finder->showMatches(items);
        window->layoutIfNeeded();
        auto frame = platform::host::HeadlessHost::render(*window, 2.0);
        benchmark::DoNotOptimize(frame.get());
    }
    state.counters["rows"] = double(finder->tableView().numberOfRowsInSection(0));
    auto& table = finder->tableView();
    state.counters["cells"] = double(table.visibleCells().size());
    // Alive: the rows shown and those kept for reuse.
    state.counters["cells_alive"] = double(table.visibleCells().size() + table.reusableCellCount());
    window->setRootViewController(nullptr);
}
BENCHMARK(BM_FinderShowsTheMatchOf2000)->Unit(benchmark::kMillisecond);

}  // namespace
