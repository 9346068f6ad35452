/*
 * Switches the one audio session shared by the whole process between recording, playback and rest,
 * so a call from one screen changes it for the others.
 */
#include "messaging/voice/CVXAVAudioSession.h"

using platform::media::AudioSession;

void CVXAVAudioSession::getAVResource(Category category, unsigned options) {
    auto& session = AudioSession::shared();
    session.setCategory(category, options);
    session.setActive(true);
}

void CVXAVAudioSession::resetAVResource() {
    auto& session = AudioSession::shared();
    session.setActive(false);
    session.setCategory(Category::PlayAndRecord, AudioSession::DefaultToSpeaker);
}

void CVXAVAudioSession::setSpeakerMode(bool speaker) {
    AudioSession::shared().overrideOutputAudioPort(speaker ? AudioSession::PortOverride::Speaker
                                                           : AudioSession::PortOverride::None);
}

bool CVXAVAudioSession::isHeadphoneConnected() {
    auto route = AudioSession::shared().routeName();
    // The first test matches a prefix, so "Headphones" counts too, while "HeadsetInOut" has to
    // match in full.
    return route.rfind("Headphone", 0) == 0 || route == "HeadsetInOut";
}
