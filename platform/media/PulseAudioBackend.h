// The desktop audio backend: streams and output ports of a sound server
// (libpulse). Streams are blocking ones, read or written by one thread each;
// the questions about ports open a short connection of their own and wait
// for the answer at most a second. Thread-safe.
//
// libpulse lives in a module of its own (corvex_pulse), loaded by the first
// connect: a run that never plays or records a sound does not map it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/media/AudioBackend.h"

namespace platform::media {

class PulseAudioBackend {
public:
    // A backend for `server` ("unix:/path/native"; empty: the user's default
    // server) when it answers within `timeout`, else null with `error` set
    // (also when the module cannot be loaded).
    static std::shared_ptr<AudioBackend> connect(const std::string& server,
                                                 std::chrono::milliseconds timeout,
                                                 std::string& error);
    // Whether the module is loaded: the first connect loads it.
    static bool moduleLoaded();
};

}  // namespace platform::media

// The module's one entry, looked up by name after loading it: a backend for
// the server (null: the user's default) or null with `error` set.
extern "C" platform::media::AudioBackend* corvex_connect_pulse_audio(const char* server,
                                                                     long long timeoutMs,
                                                                     std::string* error);
