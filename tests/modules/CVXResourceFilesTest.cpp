/*
 * Checks where the file manager puts files, how it names them, and how a download ends, with the
 * real resource storager working under a temporary home. A request made through the file manager
 * goes to FakeRequestChannel, whose handler writes the body to the path named in the request and
 * gives the response; the answer comes back on the channel's own queue, so tests wait for it.
 * Logging in means no more here than giving the storager an account name, which decides whether
 * account folders can be used at all. The last test uses the storager alone, from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXFoundationEX.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModule.h"
#include "modules/CVXFileManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FilePaths.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using platform::foundation::FilePaths;

namespace {

// Answers every request on a queue of its own with what the handler gives,
// the way a transport delivers results.
class FakeRequestChannel : public CVXRequestChannel {
public:
    // Must be set before a request is made, as calling an empty function throws. It is read on the
    // queue without the lock, so tests replace it only when the previous request has been
    // answered.
    std::function<CVXResponsePtr(const CVXRequestPtr&)> handler;

    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override { return handler(request); }
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override {
        {
            // Recorded before the work is queued, so a request is counted as soon as postRequest
            // returns. The lock is there because requests() may be called from another thread.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The handler finishes before the result is delivered, so a file it writes is complete
        // when the caller hears of it. The block holds a bare this, so the channel must outlive
        // its queued work.
        queue_->async([this, request, result] { result(handler(request)); });
    }
    std::vector<CVXRequestPtr> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::vector<CVXRequestPtr> requests_;
    // Serial, so requests are answered one at a time in the order they were posted.
    platform::dispatch::QueuePtr queue_ = platform::dispatch::Queue::createSerial("fake.channel");
};

// Only the request channel and the resource storager are real objects here; the message channel
// and the data store are null, so the file manager has to work without them.
class Infrastructure : public CVXPlatformInfrastructure {
public:
    std::shared_ptr<FakeRequestChannel> channel = std::make_shared<FakeRequestChannel>();
    std::shared_ptr<CVXIOSResourceStorager> storager = std::make_shared<CVXIOSResourceStorager>();

    std::shared_ptr<CVXMessageChannel> messageChannel() override { return nullptr; }
    std::shared_ptr<CVXRequestChannel> requestChannel() override { return channel; }
    std::shared_ptr<CVXDataStorager> dataStorager() override { return nullptr; }
    std::shared_ptr<CVXResourceStorager> resourceStorager() override { return storager; }
    CVXValue environmentVariables() override { return {}; }
    std::string version() override { return "1"; }
};

// Every lookup finds nothing, so the file manager is tested without the help of any other module.
class NoModules : public CVXManagerProvider {
public:
    std::shared_ptr<CVXModule> managerForClass(std::string_view) const override { return nullptr; }
};

// Writes `body` where the request asks and answers with `fail` as status.
std::function<CVXResponsePtr(const CVXRequestPtr&)> download(std::string body, bool fail) {
    // Both values are copied into the function, as it runs long after download() has returned.
    return [body, fail](const CVXRequestPtr& request) {
        // An empty body creates no file at all, which is different from creating an empty one.
        if (!body.empty()) {
            // The stream is a temporary and closes at the end of this statement, so the body is on
            // disk before the response exists.
            std::ofstream(request->property("filePath").toString(), std::ios::binary) << body;
        }
        return fail ? CVXResponse::errorResponseWithInfo("not found") : CVXResponse::response();
    };
}

std::string contents(const fs::path& path) {
    // A missing file reads as an empty text, so a comparison with the expected body fails instead
    // of throwing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t fileCount(const fs::path& folder) {
    // With the error code a folder that does not exist counts as 0 and does not throw. Everything
    // directly in the folder counts, also leftovers under other names.
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         ++it) {
        ++n;
    }
    return n;
}

class ResourceFilesTest : public ::testing::Test {
protected:
    // Must stay the first member: members are built in this order and destroyed in reverse, so the
    // temporary home is in place before any path is worked out and goes away last.
    testsupport::ScopedTempHome home;
    std::shared_ptr<Infrastructure> infrastructure = std::make_shared<Infrastructure>();
    std::shared_ptr<NoModules> provider = std::make_shared<NoModules>();
    std::shared_ptr<CVXFileManager> files = std::make_shared<CVXFileManager>(
        CVXModuleArgs::make(infrastructure, provider, CVXFileManager::kClassName));
    fs::path documents = FilePaths::documents();

    void login(const std::string& name) {
        ASSERT_TRUE(infrastructure->storager->setStoragerIdentifier(name));
    }
};

}  // namespace

TEST_F(ResourceFilesTest, FolderLayoutPerAccountAndShared) {
    // Without an account there is no folder for audio or chat images, while avatars lie in the
    // shared folder and already have a path.
    EXPECT_EQ(files->audioPathForIdentifier("a.amr"), std::nullopt);
    EXPECT_EQ(files->relativeImagePathForIdentifier("a.png"), std::nullopt);
    auto shared = documents / "resources" / "shared" / "images";
    // For a telephone number the identifier itself is the file name, without prefix, digest or
    // extension.
    EXPECT_EQ(files->avatarPathForIdentifier("13800000000", kCVXTargetTypeTelephone),
              shared / "13800000000");
    // Asking for the path is enough to have the folder, so a caller can write to the path right
    // away.
    EXPECT_TRUE(fs::is_directory(shared));

    login("alice");
    auto account = documents / "resources" / "user" / "alice";
    EXPECT_EQ(files->audioPathForIdentifier("a.amr"), account / "audios" / "a.amr");
    EXPECT_EQ(files->imagePathForIdentifier("a.png"), account / "images" / "a.png");
    EXPECT_EQ(files->videoPathForIdentifier("a.mp4"), account / "videos" / "a.mp4");
    EXPECT_EQ(files->rawPathForIdentifier("RecentEmotions.plist"),
              account / "raws" / "RecentEmotions.plist");
    // Relative paths start below the documents folder; joined to it they give the full path again,
    // as the next check shows.
    EXPECT_EQ(files->relativeAudioPathForIdentifier("a.amr"),
              fs::path("resources/user/alice/audios/a.amr"));
    EXPECT_EQ(documents / *files->relativeImagePathForIdentifier("a.png"),
              *files->imagePathForIdentifier("a.png"));
    for (const char* folder : {"audios", "images", "videos", "raws"}) {
        EXPECT_TRUE(fs::is_directory(account / folder)) << folder;
    }

    auto& storager = *infrastructure->storager;
    // The app mask selects the shared folder even while alice is logged in, and false as the last
    // argument gives the path in its relative form.
    EXPECT_EQ(storager.pathForResourceType(kCVXResourceTypeAudio, kCVXResourceMaskApp, false),
              fs::path("resources/shared/audios"));
    // fileForName answers only for a file that exists: x.png is written here and found, y.png is
    // not there and gives nothing.
    std::ofstream(shared / "x.png") << "png";
    EXPECT_EQ(storager.fileForName("x.png", kCVXResourceTypeImage, kCVXResourceMaskApp),
              shared / "x.png");
    EXPECT_EQ(storager.fileForName("y.png", kCVXResourceTypeImage, kCVXResourceMaskApp),
              std::nullopt);
    EXPECT_EQ(storager.fileForName(std::nullopt, kCVXResourceTypeImage, kCVXResourceMaskApp),
              std::nullopt);
}

// Avatars lie in the shared folder under a prefix and a lower-case digest, downloads in the
// account's folder under an upper-case digest. The case matters wherever the file system tells the
// two apart.
TEST_F(ResourceFilesTest, AvatarsAndDownloadsAreNamedByMD5) {
    login("alice");
    auto shared = documents / "resources" / "shared" / "images";
    const std::string id = "u1@ship.local";
    const std::string md5 = c_md5LowercaseString(id);
    EXPECT_EQ(md5.size(), 32u);
    // The prefix keeps a user, a group and a public account with the same identifier from sharing
    // one picture.
    EXPECT_EQ(files->avatarPathForIdentifier(id, kCVXTargetTypeUser),
              shared / ("user_avatar_" + md5 + ".png"));
    EXPECT_EQ(files->avatarPathForIdentifier(id, kCVXTargetTypeGroup),
              shared / ("group_avatar_" + md5 + ".png"));
    EXPECT_EQ(files->avatarPathForIdentifier(id, kCVXTargetTypePublic),
              shared / ("public_avatar_" + md5 + ".png"));

    infrastructure->channel->handler = download("AMRBODY", false);
    // The callback runs on the channel's queue. The path is written before done is set and read
    // only after done is seen, so the flag also orders the access to the path.
    std::atomic<bool> done{false};
    std::optional<fs::path> got;
    files->requestAudioForIdentifier("res-42", [&](bool failed, std::optional<fs::path> path) {
        EXPECT_FALSE(failed);
        got = path;
        done = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    auto audios = documents / "resources" / "user" / "alice" / "audios";
    EXPECT_EQ(got, audios / (c_md5UppercaseString("res-42") + ".amr"));
    EXPECT_EQ(contents(*got), "AMRBODY");
    EXPECT_EQ(fileCount(audios), 1u);  // nothing left of the download

    auto requests = infrastructure->channel->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->typeCode(), CVXRequestTypeResourceDownload);
    // The server is asked for the original identifier; the digest is only the local file name.
    EXPECT_EQ(requests[0]->property("identifier").toString(), "res-42");
}

TEST_F(ResourceFilesTest, PresentResourceIsAnsweredAtOnceWithoutRequest) {
    login("alice");
    // The file is put exactly where the manager would store the download, under the upper-case
    // digest of the identifier with the image extension.
    auto path = *files->imagePathForIdentifier(c_md5UppercaseString("img-7") + ".png");
    std::ofstream(path) << "PNG";
    // A plain flag will do, as the callback is expected on this thread before the call returns. No
    // handler is set, since no request may be made.
    bool called = false;
    files->requestImageForIdentifier("img-7", [&](bool failed, std::optional<fs::path> answer) {
        EXPECT_FALSE(failed);
        EXPECT_EQ(answer, path);
        called = true;
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(infrastructure->channel->requests().empty());
}

TEST_F(ResourceFilesTest, FailedDownloadLeavesNoFileBehind) {
    login("alice");
    struct Case {
        const char* name;
        std::string body;
        bool fail;
    };
    // The last case has a good response but no file, and it must count as a failure too: the
    // response alone does not prove that there is something to use.
    const Case cases[] = {
        {"error page", "<html>404</html>", true},
        {"cut off then error", "AMR", true},
        {"error without body", "", true},
        {"success without body", "", false},
    };
    auto audios = documents / "resources" / "user" / "alice" / "audios";
    // All cases ask for the same identifier, so a file left behind by one would be taken as
    // present by the next, which would then report success.
    for (const auto& c : cases) {
        infrastructure->channel->handler = download(c.body, c.fail);
        std::atomic<bool> done{false};
        files->requestAudioForIdentifier("gone", [&](bool failed, std::optional<fs::path> path) {
            EXPECT_TRUE(failed) << c.name;
            EXPECT_EQ(path, std::nullopt) << c.name;
            done = true;
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); })) << c.name;
        EXPECT_EQ(fileCount(audios), 0u) << c.name;
    }
    // The next try downloads again instead of taking a broken file as present.
    infrastructure->channel->handler = download("AMR", false);
    std::atomic<bool> done{false};
    files->requestAudioForIdentifier("gone", [&](bool failed, std::optional<fs::path>) {
        EXPECT_FALSE(failed);
        done = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    // Four failed tries and the good one make five requests: each failure led to a new download.
    EXPECT_EQ(infrastructure->channel->requests().size(), 5u);

    // Before any login there is no account folder to download into.
    ASSERT_TRUE(infrastructure->storager->setStoragerIdentifier(std::nullopt));
    // Giving no name is accepted and clears the account, unlike the refused names in the next
    // test. The request must then fail before it returns, so there is nothing to wait for.
    bool failedAtOnce = false;
    files->requestImageForIdentifier("x", [&](bool failed, auto) { failedAtOnce = failed; });
    EXPECT_TRUE(failedAtOnce);
}

TEST_F(ResourceFilesTest, NamesFromOutsideNeverLeaveTheirFolder) {
    // The last name is built with its length, as a plain literal would end at the zero byte and
    // leave the acceptable name "a".
    const std::string refused[] = {
        "",      "..",      ".",    "../../etc/passwd",     "a/b", "/etc/passwd", "a\\b",
        "..\\x", ".hidden", "a..b", std::string("a\0b", 3),
    };
    auto& storager = *infrastructure->storager;
    for (const auto& name : refused) {
        // Logged in first, so that a refused name can be seen to clear the account: afterwards
        // nobody is logged in, and alice does not stay in place.
        login("alice");
        EXPECT_FALSE(storager.setStoragerIdentifier(name)) << name;
        EXPECT_EQ(storager.storagerIdentifier(), std::nullopt) << name;
        EXPECT_EQ(files->audioPathForIdentifier("a.amr"), std::nullopt) << name;

        // Logged in again, so that the missing paths below are due to the name and not to a
        // missing account.
        login("alice");
        EXPECT_EQ(files->audioPathForIdentifier(name), std::nullopt) << name;
        EXPECT_EQ(files->relativeImagePathForIdentifier(name), std::nullopt) << name;
        EXPECT_EQ(files->rawPathForIdentifier(name), std::nullopt) << name;
        // The telephone form is the one to try here, because it uses the identifier as the file
        // name while the other kinds use a digest.
        EXPECT_EQ(files->avatarPathForIdentifier(name, kCVXTargetTypeTelephone), std::nullopt)
            << name;
        EXPECT_EQ(storager.fileForName(name, kCVXResourceTypeImage, kCVXResourceMaskApp),
                  std::nullopt)
            << name;
    }
    // A user's avatar name is a digest, whatever the identifier holds.
    EXPECT_TRUE(files->avatarPathForIdentifier("../../x", kCVXTargetTypeUser).has_value());

    // A resource identifier (a peer's, in a picture or voice message) that
    // names an existing file, relative, climbing out or absolute, is still
    // only an identifier: it is downloaded into the account's folder under
    // its digest, and the file it names is never read.
    login("alice");
    fs::create_directories(documents / "private");
    std::ofstream(documents / "private" / "secret.png") << "secret";
    const fs::path images = files->imagePathForIdentifier("a.png")->parent_path();
    // The folder has to exist for the ".." in the next path to resolve. That file lands in the
    // account's folder, just where "../x" leads from the images folder.
    fs::create_directories(images);
    std::ofstream(images / ".." / "x") << "secret";
    infrastructure->channel->handler = download("PNG", false);
    const std::string outside[] = {"private/secret.png", "../x",
                                   (documents / "private" / "secret.png").string()};
    // Six requests are expected in all, three identifiers each as image and as audio. The count
    // must rise by one every time; if it stood still, an existing file would have been taken for
    // the resource.
    size_t asked = 0;
    for (const auto& identifier : outside) {
        for (bool audio : {false, true}) {
            std::atomic<bool> done{false};
            std::optional<fs::path> got;
            // The failure flag is not looked at, since the path and the content checked below show
            // whether the download worked.
            auto finish = [&](bool, std::optional<fs::path> p) {
                got = p;
                done = true;
            };
            audio ? files->requestAudioForIdentifier(identifier, finish)
                  : files->requestImageForIdentifier(identifier, finish);
            ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
            const std::string digest = c_md5UppercaseString(identifier);
            EXPECT_EQ(got, audio ? *files->audioPathForIdentifier(digest + ".amr")
                                 : *files->imagePathForIdentifier(digest + ".png"))
                << identifier;
            // The body must be the one the channel delivered; "secret" would mean that the file
            // named by the identifier had been used. An empty path merely reads as empty text.
            std::ifstream in(got.value_or(fs::path()));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PNG") << identifier;
            EXPECT_EQ(infrastructure->channel->requests().size(), ++asked) << identifier;
        }
    }
}

// Eight threads run 200 updates each on one path. No file is touched; the path serves only to say
// which updates exclude each other.
TEST(CVXIOSResourceStorager, UpdatesOfOnePathNeverOverlap) {
    CVXIOSResourceStorager storager;
    // The three counters hold the updates running now, the highest number seen running together,
    // and the total completed.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread's number is captured by value, because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Two spellings of one path share one lock.
                fs::path path = t % 2 ? "/data/a//file.amr" : "/data/a/file.amr";
                storager.executeUpdateFile(path, [&] {
                    int now = ++inside;
                    most = std::max(most.load(), now);
                    // Giving up the processor in the middle of an update makes an overlap likely
                    // to show if the lock did not hold.
                    std::this_thread::yield();
                    --inside;
                    ++runs;
                });
            }
        });
    }
    for (auto& th : threads) th.join();
    // 8 times 200 is 1600, so an update that has to wait for its turn is neither dropped nor
    // merged with another.
    EXPECT_EQ(runs.load(), 1600);
    EXPECT_EQ(most.load(), 1);
}
