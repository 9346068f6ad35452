// The module over libpulse (see PulseAudioBackend.h): built on its own and
// loaded by the first connect.
#include "platform/media/PulseAudioBackend.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/media/WaveFile.h"

namespace platform::media {

namespace {

using Clock = std::chrono::steady_clock;
// One deadline of a second is set when a port question begins and covers all of it: connecting,
// asking for the default sink, asking for its ports and, when switching, the change itself.
constexpr auto kAnswerTime = std::chrono::seconds(1);
// One 20 ms frame a fragment for reading; a short buffer for playing, so a
// stop is heard at once.
constexpr uint32_t kFragmentBytes = 320;
// 1600 bytes are 800 samples of 16 bits, or 100 ms at 8000 samples a second.
constexpr uint32_t kPlaybackBufferBytes = 1600;

// Recording and playing share this one format, so it has to match the int16_t samples that
// PulseInput and PulseOutput pass through.
pa_sample_spec voiceSpec() {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kSampleRate;
    spec.channels = 1;
    return spec;
}

// A short connection with its own loop, for questions to the server; every
// wait ends at the deadline.
class Connection {
public:
    // A refused or unanswered connect leaves ready() false but keeps the context, so error() can
    // still be asked.
    Connection(const char* server, Clock::time_point deadline) : deadline_(deadline) {
        loop_ = pa_mainloop_new();
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "corvex");
        // Without this flag libpulse may start a server of its own, and a machine without one
        // would not count as such.
        if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return;
        }
        // The call above merely begins connecting. The wait ends at a ready context, at a failed
        // or closed one, or at the deadline, so the state is read once more to learn which it was.
        runUntil([this] {
            auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        ready_ = pa_context_get_state(context_) == PA_CONTEXT_READY;
    }
    ~Connection() {
        // The context works through the loop's API, so it is disconnected and released while the
        // loop still exists.
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(loop_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ready() const { return ready_; }
    std::string error() const { return pa_strerror(pa_context_errno(context_)); }
    pa_context* context() { return context_; }

    // Runs the loop until the operation is done; false at the deadline.
    bool wait(pa_operation* op) {
        if (!op) {
            return false;
        }
        // Done means no longer running: an operation cancelled because the connection broke ends
        // the wait with true as well. Callers therefore also look at what the callback stored.
        bool done = runUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!done) {
            // The callback writes to variables of the caller; cancelling keeps it from running
            // after they are gone.
            pa_operation_cancel(op);
        }
        pa_operation_unref(op);
        return done;
    }

private:
    bool runUntil(const std::function<bool()>& done) {
        while (!done()) {
            // Taken anew each round, as a round may end with some other event: with 1 s in all and
            // 300 ms used, the next poll may sleep 700 ms at most.
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
                return false;
            }
        }
        return true;
    }

    pa_mainloop* loop_;
    pa_context* context_;
    Clock::time_point deadline_;
    bool ready_ = false;
};

struct SinkPorts {
    std::string sink;
    std::vector<std::string> ports;
    std::string active;
};

// Asks two questions in turn, since the ports are looked up by the sink's name: first for the
// server's default sink, then for that sink. An empty name ends it after the first.
bool readDefaultSink(Connection& connection, SinkPorts& out) {
    // A lambda without captures converts to the C callback type, so the result travels through
    // `user`. The name is copied because the info is valid during the callback alone.
    auto serverInfo = [](pa_context*, const pa_server_info* info, void* user) {
        if (info && info->default_sink_name) {
            static_cast<SinkPorts*>(user)->sink = info->default_sink_name;
        }
    };
    if (!connection.wait(pa_context_get_server_info(connection.context(), serverInfo, &out)) ||
        out.sink.empty()) {
        return false;
    }
    auto sinkInfo = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        // The callback runs for the sink found and once more with eol set to mark the end, or with
        // eol negative on an error; those calls carry no sink.
        if (eol || !info) {
            return;
        }
        auto* sink = static_cast<SinkPorts*>(user);
        for (uint32_t i = 0; i < info->n_ports; ++i) {
            sink->ports.emplace_back(info->ports[i]->name);
        }
        if (info->active_port) {
            sink->active = info->active_port->name;
        }
    };
    return connection.wait(
        pa_context_get_sink_info_by_name(connection.context(), out.sink.c_str(), sinkInfo, &out));
}

class PulseInput final : public AudioInput {
public:
    explicit PulseInput(pa_simple* stream) : stream_(stream) {}
    ~PulseInput() override { pa_simple_free(stream_); }
    StreamStatus read(int16_t* samples, size_t count, size_t& got) override {
        int error = 0;
        // Blocks until all of `count` samples are there, so a good read is a full one and `got` is
        // either `count` or 0. For 160 samples, 320 bytes are asked for.
        if (pa_simple_read(stream_, samples, count * sizeof(int16_t), &error) < 0) {
            got = 0;
            log::warn(log::Platform,
                      std::string("sound server read failed: ") + pa_strerror(error));
            return StreamStatus::Interrupted;
        }
        got = count;
        return StreamStatus::Ok;
    }

private:
    pa_simple* stream_;
};

// Owns the stream. Freeing it does not wait for samples still buffered, so a sound that must be
// heard to its end needs drain() first.
class PulseOutput final : public AudioOutput {
public:
    explicit PulseOutput(pa_simple* stream) : stream_(stream) {}
    ~PulseOutput() override { pa_simple_free(stream_); }
    StreamStatus write(const int16_t* samples, size_t count) override {
        int error = 0;
        if (pa_simple_write(stream_, samples, count * sizeof(int16_t), &error) < 0) {
            log::warn(log::Platform,
                      std::string("sound server write failed: ") + pa_strerror(error));
            return StreamStatus::Interrupted;
        }
        return StreamStatus::Ok;
    }
    StreamStatus drain() override {
        int error = 0;
        return pa_simple_drain(stream_, &error) < 0 ? StreamStatus::Interrupted : StreamStatus::Ok;
    }

private:
    pa_simple* stream_;
};

// Keeps just the server's address. Each stream and each port question makes a connection of its
// own, so calls share no state that changes.
class Backend final : public AudioBackend {
public:
    explicit Backend(std::string server) : server_(std::move(server)) {}

    std::string name() const override { return "pulse"; }
    std::unique_ptr<AudioInput> openInput(std::string& error) override;
    std::unique_ptr<AudioOutput> openOutput(std::string& error) override;
    // The ports of the server's default sink.
    std::vector<std::string> outputPorts() override;
    std::string activeOutputPort() override;
    bool setActiveOutputPort(const std::string& port) override;

private:
    const char* server() const { return server_.empty() ? nullptr : server_.c_str(); }
    std::string server_;
};

}  // namespace

std::unique_ptr<AudioInput> Backend::openInput(std::string& error) {
    auto spec = voiceSpec();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    int code = 0;
    pa_simple* stream = pa_simple_new(server(), "corvex", PA_STREAM_RECORD, nullptr, "voice", &spec,
                                      nullptr, &attr, &code);
    if (!stream) {
        error = std::string("cannot record from the sound server: ") + pa_strerror(code);
        return nullptr;
    }
    return std::make_unique<PulseInput>(stream);
}

std::unique_ptr<AudioOutput> Backend::openOutput(std::string& error) {
    auto spec = voiceSpec();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kPlaybackBufferBytes;
    // Left at -1, prebuf equals tlength, so playing begins once about 100 ms are buffered.
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    int code = 0;
    pa_simple* stream = pa_simple_new(server(), "corvex", PA_STREAM_PLAYBACK, nullptr, "voice",
                                      &spec, nullptr, &attr, &code);
    if (!stream) {
        error = std::string("cannot play on the sound server: ") + pa_strerror(code);
        return nullptr;
    }
    return std::make_unique<PulseOutput>(stream);
}

std::vector<std::string> Backend::outputPorts() {
    Connection connection(server(), Clock::now() + kAnswerTime);
    SinkPorts sink;
    if (!connection.ready() || !readDefaultSink(connection, sink)) {
        return {};
    }
    return sink.ports;
}

std::string Backend::activeOutputPort() {
    Connection connection(server(), Clock::now() + kAnswerTime);
    SinkPorts sink;
    if (!connection.ready() || !readDefaultSink(connection, sink)) {
        return {};
    }
    return sink.active;
}

bool Backend::setActiveOutputPort(const std::string& port) {
    Connection connection(server(), Clock::now() + kAnswerTime);
    SinkPorts sink;
    if (!connection.ready() || !readDefaultSink(connection, sink)) {
        return false;
    }
    // A port that the default sink does not list is refused here, before the server is asked to
    // change anything.
    bool known = false;
    for (const auto& p : sink.ports) {
        known = known || p == port;
    }
    if (!known) {
        return false;
    }
    int success = 0;
    auto done = [](pa_context*, int ok, void* user) { *static_cast<int*>(user) = ok; };
    // wait() tells that the server answered, `success` what it answered; both are needed.
    return connection.wait(pa_context_set_sink_port_by_name(connection.context(), sink.sink.c_str(),
                                                            port.c_str(), done, &success)) &&
           success;
}

}  // namespace platform::media

platform::media::AudioBackend* corvex_connect_pulse_audio(const char* server, long long timeoutMs,
                                                          std::string* error) {
    using namespace platform::media;
    // A probe: it shows that a server answers within the timeout and closes on return. The new
    // Backend opens its own connections later, and the caller owns it.
    Connection connection(server, Clock::now() + std::chrono::milliseconds(timeoutMs));
    if (!connection.ready()) {
        *error = "no sound server answers: " + connection.error();
        return nullptr;
    }
    return new Backend(server ? server : "");
}
