// What the picture, voice and notice row tests share: such messages as the
// archiver hands them over, file requests the test answers, and profiles
// whose fetch the test holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/CVXMessage.h"
#include "platform/dispatch/Queue.h"
#include "platform/image/Image.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatFileRequests.h"
#include "ui/chat/CVXGroupMemberChangedCell.h"

namespace chatcells {

// A JPEG of one colour (0xRRGGBB).
inline platform::image::Image::Bytes jpegOf(int width, int height, uint32_t rgb) {
    platform::image::Image::Bytes rgba;
    // Four bytes for each pixel, multiplied as size_t: 640 x 960 reserves 2,457,600 bytes.
    rgba.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int i = 0; i < width * height; ++i) {
        // Each cast keeps the low eight bits. For 0xFF8040 the bytes are 0xFF, 0x80 and 0x40,
        // followed by full opacity.
        rgba.insert(rgba.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                 static_cast<uint8_t>(rgb), 0xFF});
    }
    auto image = platform::image::Image::fromRGBA(width, height, rgba);
    // Gives empty bytes if the image cannot be built or encoded. JPEG is lossy, so tests compare
    // the colour with some tolerance.
    return image ? image->jpegData(0.9).value_or(platform::image::Image::Bytes{})
                 : platform::image::Image::Bytes{};
}

// Width and height are what the message claims, independent of the file that is later delivered.
// The resource is the key under which FileRequests holds the fetch.
inline std::shared_ptr<CVXChatMessage> imageMessage(const std::string& id,
                                                    const std::string& resource, double width,
                                                    double height, bool outgoing,
                                                    bool group = false) {
    auto content = std::make_shared<CVXImageContent>();
    content->setResource(resource);
    content->setWidth(width);
    content->setHeight(height);
    return chatrows::chatMessage(id, content, outgoing, group);
}

inline std::shared_ptr<CVXChatMessage> voiceMessage(const std::string& id,
                                                    const std::string& resource, double duration,
                                                    bool outgoing, bool group = false) {
    auto content = std::make_shared<CVXAudioContent>();
    content->setResource(resource);
    content->setDuration(duration);
    return chatrows::chatMessage(id, content, outgoing, group);
}

// An empty nickname leaves the property out altogether, which gives the tests a member without any
// name to show.
inline std::shared_ptr<CVXExpandoObject> member(const std::string& identifier,
                                                const std::string& nickname) {
    auto record = CVXExpandoObject::expando();
    record->setProperty("identifier", identifier);
    if (!nickname.empty()) {
        record->setProperty("nickname", nickname);
    }
    return record;
}

// Keeps the order of the invited members. An empty list is still set, giving an invitation that
// names nobody.
inline std::shared_ptr<CVXNotificationMessage> invitation(
    const std::string& id, const std::string& inviter,
    const std::vector<std::pair<std::string, std::string>>& invited) {
    auto notice = CVXNotificationMessage::notificationForType(kCVXNotificationMemberInvited);
    notice->setIdentifier(id);
    notice->setInviteFrom(inviter);
    std::vector<std::shared_ptr<CVXExpandoObject>> members;
    for (const auto& [identifier, nickname] : invited) {
        members.push_back(member(identifier, nickname));
    }
    notice->setMemberInfos(members);
    return notice;
}

// For the kinds that concern one member, such as joined, exited or kicked. It fills the single
// memberInfo, while an invitation fills the memberInfos list.
inline std::shared_ptr<CVXNotificationMessage> memberNotice(const std::string& id, CVXFourCC kind,
                                                            const std::string& identifier,
                                                            const std::string& nickname) {
    auto notice = CVXNotificationMessage::notificationForType(kind);
    notice->setIdentifier(id);
    notice->setMemberInfo(member(identifier, nickname));
    return notice;
}

// File requests held until the test answers them, from any thread.
class FileRequests {
public:
    // The returned function refers to this object, so it must be uninstalled before the object
    // goes. The ChatCells fixture does so in its destructor.
    cvxchatfiles::Requester requester() {
        return [this](const std::string& identifier, cvxchatfiles::Finish finish) {
            std::lock_guard lock(mutex_);
            asked_.push_back(identifier);
            // A multimap, because one resource can be asked for again while the first request is
            // still open. Each request is held on its own.
            pending_.emplace(identifier, std::move(finish));
            changed_.notify_all();
        };
    }
    // Counts all requests made so far, answered ones included. After waitFor(2), two more requests
    // are awaited with waitFor(4). It blocks the calling thread without running the main queue and
    // gives false after 10 seconds.
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return asked_.size() >= count; });
    }
    std::vector<std::string> identifiers() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Call it once the request is known to have come, for instance after waitFor. An answer to an
    // identifier nobody has asked for is dropped, not kept for later.
    void answer(const std::string& identifier, const std::filesystem::path& path) {
        finish(identifier, false, path);
    }
    void fail(const std::string& identifier) { finish(identifier, true, std::nullopt); }

private:
    // Completes one pending request. The thread is joined, so the callback has run when this
    // returns, but work it posts to the main queue must still be waited for.
    void finish(const std::string& identifier, bool failed,
                std::optional<std::filesystem::path> path) {
        cvxchatfiles::Finish done;
        {
            std::lock_guard lock(mutex_);
            auto at = pending_.find(identifier);
            if (at == pending_.end()) {
                return;
            }
            // Taken out under the lock and called after it is released. A callback that asks for
            // another file would otherwise block on the same mutex.
            done = std::move(at->second);
            // Erases this one entry only, so a resource asked for twice needs two answers.
            pending_.erase(at);
        }
        // As the file manager does: from a thread of its own.
        std::thread([done, failed, path] { done(failed, path); }).join();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Only grows, in the order of asking. waitFor and identifiers rely on that.
    std::vector<std::string> asked_;
    std::multimap<std::string, cvxchatfiles::Finish> pending_;
};

// Which profiles are stored, and a fetch the test releases.
struct Profiles {
    std::set<std::string> stored;
    std::mutex mutex;
    std::condition_variable changed;
    int fetches = 0;
    bool released = false;
    bool fetchedOnMain = false;

    // Gives the row three hooks: the passenger's own identifier, whether a profile is stored, and
    // the fetch. The last two share this struct's state under its mutex.
    CVXGroupMemberChangedCell::Profiles hooks(const std::string& me) {
        return {[me] { return me; },
                [this](const std::string& identifier) {
                    std::lock_guard lock(mutex);
                    return stored.count(identifier) > 0;
                },
                [this](const std::string&) {
                    // The fetch counts itself, notes its queue and wakes waitForFetch, then stays
                    // blocked until release or for 10 seconds. Waiting gives up the mutex, so the
                    // test can go on using the struct.
                    std::unique_lock lock(mutex);
                    ++fetches;
                    fetchedOnMain = platform::dispatch::Queue::current() ==
                                    platform::dispatch::mainQueue().get();
                    changed.notify_all();
                    // The condition variable is shared with waitForFetch, so the flag decides, not
                    // the wake-up. It stays true, and fetches after the release do not wait.
                    changed.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
                }};
    }
    bool waitForFetch() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return fetches > 0; });
    }
    // The fetch ends with the profile stored.
    void release(const std::string& identifier) {
        // One lock covers both changes, so a fetch that sees the release also finds the profile
        // stored.
        std::lock_guard lock(mutex);
        stored.insert(identifier);
        released = true;
        changed.notify_all();
    }
};

}  // namespace chatcells
