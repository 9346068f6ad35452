/*
 * Chains two plays of one silent sound through the player's finished callback. A start sets the
 * count of items, each finish plays the next until the count is used up, and a stop breaks the
 * chain.
 */
#include "ui/shell/CVXBackgroudHeartBeat.h"

#include "platform/foundation/Bundle.h"
#include "platform/media/AudioSession.h"

void CVXBackgroudHeartBeat::startBackgroundHeartBeat() {
    auto& session = platform::media::AudioSession::shared();
    session.setCategory(platform::media::AudioSession::Category::Playback,
                        platform::media::AudioSession::MixWithOthers);
    auto path = platform::foundation::pathForResource("mute", "wav");
    player_ = std::make_shared<platform::media::AudioPlayer>(path ? *path : "mute.wav");
    // The same silence twice, one item after the other; the next tick with
    // little background time left starts it again.
    itemsLeft_ = 2;
    p_playNext();
}

void CVXBackgroudHeartBeat::p_playNext() {
    if (!player_ || itemsLeft_ <= 0) {
        return;
    }
    --itemsLeft_;
    std::weak_ptr<CVXBackgroudHeartBeat> self = weak_from_this();
    std::weak_ptr<platform::media::AudioPlayer> weak = player_;
    player_->setFinishedCallback([self, weak](bool) {
        auto beat = self.lock();
        // A late finish from a player that another start has replaced must not use up an item of
        // the new run.
        if (beat && weak.lock() == beat->player_) {
            beat->p_playNext();
        }
    });
    player_->play();
}

void CVXBackgroudHeartBeat::stopHeartBeatLoop() {
    if (player_) {
        // Detached before the stop, so that stopping cannot set off the next item.
        player_->setFinishedCallback(nullptr);
        player_->stop();
        player_ = nullptr;
    }
    itemsLeft_ = 0;
}
