// The desktop audio backend: streams and output ports of a sound server
// (libpulse). Streams are blocking ones, read or written by one thread each;
// the questions about ports open a short connection of their own and wait
// for the answer at most a second. Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/media/AudioBackend.h"

namespace platform::media {

class PulseAudioBackend final : public AudioBackend {
public:
    // A backend for `server` ("unix:/path/native"; empty: the user's default
    // server) when it answers within `timeout`, else null with `error` set.
    static std::shared_ptr<PulseAudioBackend> connect(const std::string& server,
                                                      std::chrono::milliseconds timeout,
                                                      std::string& error);

    std::string name() const override { return "pulse"; }
    std::unique_ptr<AudioInput> openInput(std::string& error) override;
    std::unique_ptr<AudioOutput> openOutput(std::string& error) override;
    // The ports of the server's default sink.
    std::vector<std::string> outputPorts() override;
    std::string activeOutputPort() override;
    bool setActiveOutputPort(const std::string& port) override;

private:
    explicit PulseAudioBackend(std::string server) : server_(std::move(server)) {}
    const char* server() const { return server_.empty() ? nullptr : server_.c_str(); }
    std::string server_;
};

}  // namespace platform::media
