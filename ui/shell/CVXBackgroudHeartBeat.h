// Keeps the application running in the background by playing a silent
// sound, twice in a row, through the audio layer. Main queue only.
#pragma once

#include <memory>

#include "platform/media/AudioPlayer.h"

class CVXBackgroudHeartBeat : public std::enable_shared_from_this<CVXBackgroudHeartBeat> {
public:
    // Starts the silent sound (the audio session set to mix with others).
    void startBackgroundHeartBeat();
    // Stops it and drops the player.
    void stopHeartBeatLoop();
    // The player while one exists.
    const std::shared_ptr<platform::media::AudioPlayer>& player() const { return player_; }

private:
    void p_playNext();
    std::shared_ptr<platform::media::AudioPlayer> player_;
    int itemsLeft_ = 0;
};
