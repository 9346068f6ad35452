// The sound device behind the audio layer: input and output streams of
// 8 kHz 16-bit mono samples, and the output ports of the device. One backend
// serves the process (SharedAudioBackend.h); its streams block the thread that reads or
// writes them (the recorder's and player's own threads), everything else is
// thread-safe. Streams are owned by whoever opened them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

enum class StreamStatus {
    Ok,
    Ended,        // the source has nothing more (a file input)
    Interrupted,  // the device went away or the stream was taken
};

class AudioInput {
public:
    virtual ~AudioInput() = default;
    // Fills `count` samples, waiting for them as a microphone would; `got`
    // says how many arrived when the status is not Ok.
    virtual StreamStatus read(int16_t* samples, size_t count, size_t& got) = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Hands `count` samples to the device, waiting while it is full.
    virtual StreamStatus write(const int16_t* samples, size_t count) = 0;
    // Waits until everything written has been played.
    virtual StreamStatus drain() = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::string name() const = 0;
    // Null with `error` filled when the device cannot give a stream.
    virtual std::unique_ptr<AudioInput> openInput(std::string& error) = 0;
    virtual std::unique_ptr<AudioOutput> openOutput(std::string& error) = 0;

    // The output ports of the device (empty when it has none) and the one in
    // use; setting one the device does not have changes nothing.
    virtual std::vector<std::string> outputPorts() = 0;
    virtual std::string activeOutputPort() = 0;
    virtual bool setActiveOutputPort(const std::string& port) = 0;
};

}  // namespace platform::media
