// The chat's picture rows: a chat of 1,000 picture messages (640 x 960
// JPEGs) scrolled a screen at a time, with the main thread's processor time
// per frame (layout, configuring the rows, drawing at scale 2, and landing
// the thumbnails made off the main queue); and one thumbnail scaled and
// clipped to its bubble beside the bare scale of the same picture (its floor).
#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/CVXCache.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Window.h"
#include "tests/ui/chat/ChatCellsSupport.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatFileRequests.h"
#include "ui/chat/CVXChatMessageImageCell.h"
#include "ui/widgets/CVXImageExtensions.h"

namespace {

namespace fs = std::filesystem;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The chat's picture, as a file of the account.
const fs::path& pictureFile() {
    static const fs::path file = [] {
        fs::path dir = fs::path(platform::foundation::FilePaths::home()) / "bench-pictures";
        fs::create_directories(dir);
        auto bytes = chatcells::jpegOf(640, 960, 0x3070B0);
        std::ofstream(dir / "photo.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return dir / "photo.png";
    }();
    return file;
}

const CGSize kThumbnail{640 / 2.0 * (113.6 / 480), 113.6};

void BM_PictureClippedToBubble(benchmark::State& state) {
    auto picture = UIImage::withContentsOfFile(pictureFile());
    for (auto _ : state) {
        auto clipped = CVXChatMessageImageCell::clippedThumbnail(picture, kThumbnail, true);
        benchmark::DoNotOptimize(clipped);
    }
}
BENCHMARK(BM_PictureClippedToBubble)->Unit(benchmark::kMicrosecond);

void BM_PictureBareScale(benchmark::State& state) {
    auto picture = UIImage::withContentsOfFile(pictureFile());
    for (auto _ : state) {
        benchmark::DoNotOptimize(c_thumbnailWithSize(picture, kThumbnail));
    }
}
BENCHMARK(BM_PictureBareScale)->Unit(benchmark::kMicrosecond);

void BM_PictureChatScrolled(benchmark::State& state) {
    CVXCache::defaultCache().removeAllObjects();
    const fs::path file = pictureFile();
    // The file is on the device already: the file manager answers at once.
    cvxchatfiles::setImageRequester(
        [file](const std::string&, cvxchatfiles::Finish finish) { finish(false, file); });
    auto window = UIWindow::create({0, 0, 320, 568});
    auto table = UITableView::create({0, 0, 320, 568});
    auto feed = std::make_shared<chatrows::ChatFeed>();
    for (int i = 0; i < 1000; ++i) {
        feed->messages.push_back(chatcells::imageMessage(
            "pic-" + std::to_string(i), "res-" + std::to_string(i), 640, 960, i % 2 == 1));
    }
    feed->manager = CVXMessageCellManager::managerForTableView(table);
    table->setDataSource(feed);
    table->setDelegate(feed);
    window->addSubview(table);
    window->layoutIfNeeded();
    const double pages = table->contentSize().height / 568;
    int step = 0;
    double worst = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        table->setContentOffset({0, (step++ % static_cast<int>(pages)) * 568.0});
        window->layoutIfNeeded();
        auto bitmap = platform::host::HeadlessHost::render(*window, 2.0);
        benchmark::DoNotOptimize(bitmap);
        // The thumbnails of this screen land on the main queue.
        platform::dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(3));
        const double used = threadCpuSeconds() - start;
        worst = std::max(worst, used);
        state.SetIterationTime(used);
    }
    state.counters["worst_ms"] = worst * 1000;
    cvxchatfiles::setImageRequester(nullptr);
}
BENCHMARK(BM_PictureChatScrolled)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
