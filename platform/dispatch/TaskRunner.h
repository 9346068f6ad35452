// A thread of its own for a library that must be called from one thread only
// (the XMPP stream library, the SIP library). Other threads post closures; the
// thread runs them, then the owner's step, then sleeps in poll() on the
// descriptors the step asked for and a wake-up descriptor, until a descriptor
// is ready, a closure is posted or the step's time is up. The runner owns its
// thread; closures and the step run on it and nowhere else.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::dispatch {

class TaskRunner {
public:
    struct Watch {
        int fd = -1;
        short events = 0;   // POLLIN, POLLOUT, ...
        short revents = 0;  // in `ready`: what the last sleep found
    };
    // Runs on the thread after the posted closures and after every wake-up.
    // `ready` holds the watched descriptors the last sleep found ready, with
    // what it found, so the step need not ask them again. It fills `watches`
    // (empty on entry) and returns how long the thread may sleep at most: zero
    // calls it again at once, `forever()` sleeps until a descriptor or a post
    // wakes the thread.
    using Step = std::function<std::chrono::milliseconds(const std::vector<Watch>& ready,
                                                         std::vector<Watch>& watches)>;
    static constexpr std::chrono::milliseconds forever() {
        return std::chrono::milliseconds::max();
    }
    // What the last sleep found on `fd`, or 0.
    static short readiness(const std::vector<Watch>& ready, int fd);

    // Starts the thread. Without a step the runner only runs posted closures.
    explicit TaskRunner(std::string name, Step step = {});
    // Stops: runs the closures posted so far, then ends the thread. Called on
    // the runner's own thread it detaches instead of joining.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Thread-safe. Closures run in the order posted. After stop() they are
    // dropped and post() returns false.
    bool post(std::function<void()> work);
    // Makes the thread call the step again soon; thread-safe.
    void wake();
    // Whether the caller runs on the runner's thread.
    bool isCurrent() const;
    const std::string& name() const;
    // Ends the thread as the destructor does; idempotent.
    void stop();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::dispatch
