#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/AudioPlayer.h"

// The one voice-message player of the process. An AMR file is decoded once
// into a WAV file beside it, which later plays reuse. Start and stop of a
// message with an identifier are announced on the notification centre as
// "CVXChatRecordPlay" and "CVXChatRecordStop" with userInfo {"audioID"}.
// Used from any queue; notices are posted on the caller's thread, and the
// end of playback is handled on the main queue.
class ZELAmrPlayer : public std::enable_shared_from_this<ZELAmrPlayer> {
public:
    static std::shared_ptr<ZELAmrPlayer> sharedInstance();

    // Plays the AMR file at `url`; while another message plays, stops that
    // one instead. `finished` runs on the main queue when playback reaches
    // its end.
    void playWithURL(const std::filesystem::path& url, std::optional<std::string> identifier,
                     std::function<void()> finished);
    void playWithURL(const std::filesystem::path& url);
    // Stops playback, forgets the current identifier and releases the audio
    // session.
    void stop();

    void animatePlay();
    void animatePause();
    void animateStop();

    // Empty at creation, nothing after stop().
    std::optional<std::string> currentIdentifier() const;

private:
    ZELAmrPlayer() : currentIdentifier_(std::string()) {}
    enum class Act { Play, Pause, Stop };
    // Acts on the platform player; returns the identifier to announce.
    std::optional<std::string> p_animate(Act act);
    static void p_post(const char* name, const std::optional<std::string>& identifier);
    void audioPlayerDidFinishPlaying(const std::weak_ptr<platform::media::AudioPlayer>& player,
                                     bool successfully);
    void audioPlayerBeginInterruption(const std::weak_ptr<platform::media::AudioPlayer>& player);

    mutable std::mutex mutex_;
    std::shared_ptr<platform::media::AudioPlayer> audioPlayer_;
    std::optional<std::string> currentIdentifier_;
    std::function<void()> callback_;
};
