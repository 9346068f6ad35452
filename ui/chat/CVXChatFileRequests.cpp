/*
 * Routes picture and voice file requests either to a requester set by the caller or to the
 * account's file manager. Both request functions go through run, which looks up the matching slot
 * and falls back to fromFileManager when it is empty. The slots are shared by all threads behind
 * one mutex.
 */
#include "ui/chat/CVXChatFileRequests.h"

#include <memory>
#include <mutex>

#include "core/CorvexManager.h"
#include "modules/CVXFileManager.h"

namespace cvxchatfiles {

namespace {

struct Requesters {
    std::mutex mutex;
    Requester image;
    Requester audio;
};

// Allocated once and never freed, so requests made while the program shuts down still find a valid
// mutex.
Requesters& requesters() {
    static auto* shared = new Requesters();
    return *shared;
}

// The file manager of the shared container, or failure when there is none.
template <void (CVXFileManager::*Request)(std::string_view, CVXFileManager::FinishBlock)>
void fromFileManager(const std::string& identifier, Finish finish) {
    // Without a file manager the failure is reported at once, on the calling thread, before the
    // request returns.
    auto files = CorvexManager::sharedInstance()->fileManager();
    if (!files) {
        finish(true, std::nullopt);
        return;
    }
    ((*files).*Request)(identifier, std::move(finish));
}

void run(Requester Requesters::*which, const std::string& identifier, Finish finish,
         void (*fallback)(const std::string&, Finish)) {
    Requester requester;
    {
        // The requester is copied under the lock and called after its release, so it may itself
        // set a requester or ask for another file without a deadlock.
        std::lock_guard lock(requesters().mutex);
        requester = requesters().*which;
    }
    if (requester) {
        requester(identifier, std::move(finish));
    } else {
        fallback(identifier, std::move(finish));
    }
}

}  // namespace

void requestImage(const std::string& identifier, Finish finish) {
    run(&Requesters::image, identifier, std::move(finish),
        &fromFileManager<&CVXFileManager::requestImageForIdentifier>);
}

void requestAudio(const std::string& identifier, Finish finish) {
    run(&Requesters::audio, identifier, std::move(finish),
        &fromFileManager<&CVXFileManager::requestAudioForIdentifier>);
}

void setImageRequester(Requester requester) {
    std::lock_guard lock(requesters().mutex);
    requesters().image = std::move(requester);
}

void setAudioRequester(Requester requester) {
    std::lock_guard lock(requesters().mutex);
    requesters().audio = std::move(requester);
}

}  // namespace cvxchatfiles
