/*
 * Plays AMR voice messages through a WAV copy made on first play, and announces starts and stops
 * by identifier. playWithURL makes the copy, installs a new platform player with its callbacks
 * under mutex_, then prepares the audio session and starts. The end and interruption handlers
 * return early if their player is no longer the current one, and otherwise stop and reset the
 * session. Notices, finish blocks and session calls run with mutex_ released, since the mutex is
 * not recursive.
 */
#include "messaging/voice/ZELAmrPlayer.h"

#include <unistd.h>

#include <atomic>

#include "messaging/voice/CVXAVAudioSession.h"
#include "messaging/voice/VoiceConversion.h"
#include "platform/foundation/NotificationCenter.h"

using platform::media::AudioPlayer;
using platform::media::AudioSession;

std::shared_ptr<ZELAmrPlayer> ZELAmrPlayer::sharedInstance() {
    static std::shared_ptr<ZELAmrPlayer> player(new ZELAmrPlayer());
    return player;
}

void ZELAmrPlayer::p_post(const char* name, const std::optional<std::string>& identifier) {
    if (!identifier || identifier->empty()) {
        return;
    }
    platform::foundation::NotificationCenter::defaultCenter().post(
        name, CVXValue(), CVXValue::map({{"audioID", CVXValue(*identifier)}}));
}

// Call with mutex_ held. The identifier comes back even when there is no player, and is read under
// the same lock as the action, so the notice names the message acted on even if another play
// starts right after.
std::optional<std::string> ZELAmrPlayer::p_animate(Act act) {
    if (audioPlayer_) {
        switch (act) {
            case Act::Play:
                audioPlayer_->play();
                break;
            case Act::Pause:
                audioPlayer_->pause();
                break;
            case Act::Stop:
                audioPlayer_->stop();
                break;
        }
    }
    return currentIdentifier_;
}

void ZELAmrPlayer::animatePlay() {
    std::unique_lock lock(mutex_);
    auto identifier = p_animate(Act::Play);
    lock.unlock();
    p_post("CVXChatRecordPlay", identifier);
}

void ZELAmrPlayer::animatePause() {
    std::unique_lock lock(mutex_);
    auto identifier = p_animate(Act::Pause);
    lock.unlock();
    p_post("CVXChatRecordStop", identifier);
}

void ZELAmrPlayer::animateStop() {
    std::unique_lock lock(mutex_);
    auto identifier = p_animate(Act::Stop);
    lock.unlock();
    p_post("CVXChatRecordStop", identifier);
}

void ZELAmrPlayer::playWithURL(const std::filesystem::path& url) {
    playWithURL(url, std::nullopt, nullptr);
}

void ZELAmrPlayer::playWithURL(const std::filesystem::path& url,
                               std::optional<std::string> identifier,
                               std::function<void()> finished) {
    auto wav = url.string() + ".wav";
    std::error_code error;
    if (!std::filesystem::exists(wav, error)) {
        // Decoded beside it under a name of its own and renamed when whole:
        // every later play trusts a copy that exists, so a decode cut short
        // (or one running on another queue) must never be found there.
        static std::atomic<uint64_t> decodes{0};
        // For "a.amr" the copy is "a.amr.wav" and the part, say, "a.amr.wav.812-1": the process id
        // separates processes, the counter separates decodes within one.
        auto part = wav + "." + std::to_string(::getpid()) + "-" + std::to_string(++decodes);
        if (amrDecodeToWaveFile(url.string(), part) > 0) {
            std::filesystem::rename(part, wav, error);
        }
        // After a successful rename nothing is left under this name; after a failed decode or
        // rename this clears the leftover.
        std::filesystem::remove(part, error);
    }

    std::unique_lock lock(mutex_);
    if (audioPlayer_ && audioPlayer_->isPlaying()) {
        auto playing = p_animate(Act::Stop);
        lock.unlock();
        // The notice carries the identifier of the message that was playing; the requested one is
        // not started.
        p_post("CVXChatRecordStop", playing);
        return;
    }
    currentIdentifier_ = std::move(identifier);
    auto player = std::make_shared<AudioPlayer>(wav);
    // The end is always heard, with or without a block, so the stop notice
    // follows every play.
    std::weak_ptr<ZELAmrPlayer> weak = weak_from_this();
    // Held weakly because the player owns this callback, and a strong pointer would make it keep
    // itself alive.
    std::weak_ptr<AudioPlayer> key = player;
    player->setFinishedCallback([weak, key](bool successfully) {
        if (auto self = weak.lock()) {
            self->audioPlayerDidFinishPlaying(key, successfully);
        }
    });
    player->setInterruptionCallback([weak, key] {
        if (auto self = weak.lock()) {
            self->audioPlayerBeginInterruption(key);
        }
    });
    audioPlayer_ = std::move(player);
    callback_ = std::move(finished);
    lock.unlock();

    CVXAVAudioSession::getAVResource(AudioSession::Category::Playback, AudioSession::DuckOthers);
    animatePlay();
}

void ZELAmrPlayer::stop() {
    // Comes before the identifier is cleared, or p_post would have none to announce and would send
    // no stop notice.
    animateStop();
    {
        std::lock_guard lock(mutex_);
        currentIdentifier_.reset();
        callback_ = nullptr;
    }
    CVXAVAudioSession::resetAVResource();
}

void ZELAmrPlayer::audioPlayerDidFinishPlaying(const std::weak_ptr<AudioPlayer>& player,
                                               bool /*successfully*/) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        // A player that was replaced or stopped meanwhile is not the one
        // playing now.
        if (!audioPlayer_ || audioPlayer_ != player.lock()) {
            return;
        }
        callback = std::move(callback_);
        // A moved-from function has an unspecified value, so it is emptied explicitly to keep the
        // block from running twice.
        callback_ = nullptr;
    }
    if (callback) {
        callback();
    }
    animateStop();
    CVXAVAudioSession::resetAVResource();
}

void ZELAmrPlayer::audioPlayerBeginInterruption(const std::weak_ptr<AudioPlayer>& player) {
    {
        std::lock_guard lock(mutex_);
        if (!audioPlayer_ || audioPlayer_ != player.lock()) {
            return;
        }
        // Playback did not reach its end, so the finish block is dropped without being run.
        callback_ = nullptr;
    }
    animateStop();
    CVXAVAudioSession::resetAVResource();
}

std::optional<std::string> ZELAmrPlayer::currentIdentifier() const {
    std::lock_guard lock(mutex_);
    return currentIdentifier_;
}
