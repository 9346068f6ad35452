// All passengers and the QR scanner: 50,000 passengers (a third with Chinese
// names) sectioned after the module's answer, a search per keystroke and the
// list's first frame, beside the module's own reading of that answer; and a
// 1280 x 720 camera still decoded within the scan rectangle, beside the
// barcode library on the same luminance buffer.
#include <benchmark/benchmark.h>

#include <ZXing/ReadBarcode.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "channels/http/CVXRESTRecords.h"
#include "modules/users/CVXUserManager.h"
#include "platform/device/QRCode.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/ImageContext.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXCruiseAllUserTableViewController.h"

namespace {

constexpr size_t kPassengers = 50000;

// Family names and given names: a third of the passengers Chinese.
std::string nameOf(size_t i) {
    static const char* const family[] = {"张", "李", "王", "刘", "陈", "杨", "赵",
                                         "黄", "周", "吴", "徐", "孙", "胡", "朱",
                                         "高", "林", "何", "郭", "马", "罗"};
    static const char* const given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋"};
    static const char* const latin[] = {"Ada",  "Ben", "Cai",  "Dora", "Eli",  "Finn", "Gus",
                                        "Hana", "Ivo", "Jade", "Kai",  "Lea",  "Milo", "Nina",
                                        "Otto", "Pia", "Quin", "Rosa", "Sven", "Tia",  "Uma",
                                        "Vic",  "Wen", "Xia",  "Yan",  "Zoe",  "9th",  "#1"};
    if (i % 3 == 0) {
        return std::string(family[(i / 3) % 20]) + given[(i / 60) % 10] + given[(i / 7) % 10];
    }
    return std::string(latin[i % 28]) + " " + std::to_string(i);
}

std::string directoryReply() {
    nlohmann::json users = nlohmann::json::array();
    for (size_t i = 0; i < kPassengers; ++i) {
        users.push_back({{"id", 10000 + i},
                         {"loginname", std::to_string(10000000 + i)},
                         {"name", nameOf(i)},
                         {"pinyinname", i % 3 == 0 ? "zhangwei" + std::to_string(i) : ""},
                         {"realname", "Real Name " + std::to_string(i)},
                         {"photo", "photos/" + std::to_string(10000 + i) + ".png"},
                         {"usertype", 1}});
    }
    return nlohmann::json{{"Result", {{"errorCode", 0}, {"counts", kPassengers}, {"users", users}}}}
        .dump();
}

// The module's reading of the answer: the REST service's records, then the
// directory's walk into items.
std::vector<CVXUserSearchResultItemPtr> readDirectory(const std::string& reply) {
    const CVXUserSearchReading reading("http://127.0.0.1:8080/", "ship.local");
    auto parsed = CVXValue::parseJson(reply, reading);
    auto body = CVXExpandoObject::expando();
    CVXFillUserSearchResult(*body, *parsed, [](CVXExpandoObject& record, const CVXValue& u) {
        CVXFillUserInfo(record, u, "http://127.0.0.1:8080/", "ship.local");
    });
    std::vector<CVXUserSearchResultItemPtr> items;
    CVXUserManager::enumerateDirectory(
        body->property("objects"), "10000000",
        [&](const CVXUserSearchResultItemPtr& item, size_t) { items.push_back(item); });
    return items;
}

const std::vector<CVXUserSearchResultItemPtr>& passengers() {
    static const auto items = readDirectory(directoryReply());
    return items;
}

// The floor: the module's own reading of that answer.
void BM_PassengersModuleReading(benchmark::State& state) {
    const std::string reply = directoryReply();
    for (auto _ : state) {
        auto items = readDirectory(reply);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_PassengersModuleReading)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the screen does with the answer's items: each filed under its letter
// (the pinyin initial of a Chinese name), the sections put in order.
void BM_PassengersSectioned(benchmark::State& state) {
    const auto& items = passengers();
    for (auto _ : state) {
        CVXCruiseUserSections sections;
        for (const auto& item : items) {
            sections.add(item);
        }
        sections.finish();
        benchmark::DoNotOptimize(sections.sectionCount());
    }
    state.counters["passengers"] = double(items.size());
}
BENCHMARK(BM_PassengersSectioned)->Unit(benchmark::kMillisecond);

// The screen with its list: fed by a source that answers at once.
struct ShownList {
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    std::shared_ptr<CVXCruiseAllUserTableViewController> list;
    ShownList() {
        window->makeKeyAndVisible();
        list = std::dynamic_pointer_cast<CVXCruiseAllUserTableViewController>(
            UIStoryboard::storyboardWithName("Friend")->instantiateViewControllerWithIdentifier(
                "CruiseAllUserTableViewController"));
        list->setUsersSource(
            [](CVXUserManager::IteratorBlock iterator, std::function<void()> finish) {
                size_t n = 0;
                for (const auto& item : passengers()) {
                    iterator(item, n++);
                }
                finish();
            });
    }
    void show() {
        window->setRootViewController(UINavigationController::withRoot(list));
        platform::dispatch::runMainQueueUntil([&] { return list->resultItemArray() != nullptr; },
                                              std::chrono::seconds(30));
    }
    ~ShownList() { window->setRootViewController(nullptr); }
};

// One keystroke's search over the whole list (the panel's work on its queue).
void BM_PassengersSearchPerKeystroke(benchmark::State& state) {
    ShownList shown;
    shown.show();
    const char* keys[] = {"z", "zh", "zha", "zhang", "a", "ad", "ada", "9"};
    size_t k = 0, found = 0;
    for (auto _ : state) {
        auto results = shown.list->popSearchViewFilterWithKeyword(keys[k++ % 8], 0);
        found += results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_PassengersSearchPerKeystroke)->Unit(benchmark::kMillisecond);

// The list's first frame once the answer is in: installing the sections
// (the finish handler's hop), the table's reload and layout, and drawing the
// window at scale 2.
void BM_PassengersFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            ShownList shown;
            state.ResumeTiming();
            shown.show();
            shown.window->layoutIfNeeded();
            benchmark::DoNotOptimize(platform::host::HeadlessHost::render(*shown.window, 2.0));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PassengersFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// A camera still: 1280 x 720, grey paper with a code in the middle, and the
// scan rectangle of the scanner's preview (320 x 568, the frame at 20, 140).
std::shared_ptr<platform::graphics::Image> cameraStill() {
    platform::graphics::ImageContext context({1280, 720});
    context.context()->setFillColor(platform::graphics::Color::rgba(0.75, 0.75, 0.72));
    context.context()->fillRect({0, 0, 1280, 720});
    auto code = platform::device::encodeQRCode("corvex.user://10000002@ship.local", 400,
                                               platform::device::kQRCodeLibraryMargin);
    context.context()->drawImage(*code, {440, 160, 400, 400});
    return context.image();
}

void BM_ScannerStillWithinTheScanRect(benchmark::State& state) {
    auto still = cameraStill();
    auto scanner = platform::device::QRScanner::create();
    scanner->setFrameInterval(0);
    struct Sink : platform::device::QRScannerDelegate {
        void scannerDidDecode(platform::device::QRScanner&, const std::string&) override {}
    };
    auto sink = std::make_shared<Sink>();
    scanner->setDelegate(sink);
    scanner->setPreviewSize({320, 568});
    scanner->setScanRect({20, 140, 280, 280});
    for (auto _ : state) {
        if (!scanner->feedFrame(*still)) {
            state.SkipWithError("no code read");
            break;
        }
    }
    platform::dispatch::drainMainQueue();
}
BENCHMARK(BM_ScannerStillWithinTheScanRect)->Unit(benchmark::kMillisecond);

// The floor: the barcode library alone on the luminance of the same region.
void BM_ScannerFloorLibraryOnLuminance(benchmark::State& state) {
    auto still = cameraStill();
    const auto& b = *still->bitmap();
    // The region the scanner reads: the frame mapped through the preview's
    // fit (the still shows 320 x 180 in the middle of 320 x 568), cut at the
    // still's edges.
    const int x0 = 80, y0 = 0, w = 1120, h = 720;
    auto rgba = b.rgbaData();
    std::vector<uint8_t> lum(size_t(b.width()) * size_t(b.height()));
    for (size_t i = 0; i < lum.size(); ++i) {
        lum[i] = uint8_t((77u * rgba[i * 4] + 150u * rgba[i * 4 + 1] + 29u * rgba[i * 4 + 2]) >> 8);
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    for (auto _ : state) {
        ZXing::ImageView view(lum.data() + size_t(y0) * size_t(b.width()) + size_t(x0), w, h,
                              ZXing::ImageFormat::Lum, b.width());
        auto result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid()) {
            state.SkipWithError("no code read");
            break;
        }
    }
}
BENCHMARK(BM_ScannerFloorLibraryOnLuminance)->Unit(benchmark::kMillisecond);

}  // namespace
