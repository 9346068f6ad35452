#pragma once

#include "platform/media/AudioSession.h"

// Class helpers over the process's audio session, for the voice recorder and
// player and the in-call screen.
class CVXAVAudioSession {
public:
    using Category = platform::media::AudioSession::Category;

    // Sets the category with its options, then activates the session.
    static void getAVResource(Category category, unsigned options);
    // Deactivates the session, then sets play-and-record with the option
    // default-to-speaker.
    static void resetAVResource();
    // Routes output to the loudspeaker (true) or removes that override.
    static void setSpeakerMode(bool speaker);
    static bool isHeadphoneConnected();
};
