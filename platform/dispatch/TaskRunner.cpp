#include "platform/dispatch/TaskRunner.h"

#include "platform/dispatch/SpinWindow.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::dispatch {

struct TaskRunner::Impl {
    std::string name;
    Step step;
    int wakeFd = -1;
    std::mutex mutex;
    std::deque<std::function<void()>> work;  // under mutex
    bool stopping = false;                   // under mutex
    // Under mutex: the thread is in, or on its way to, a wait that a post
    // must end. While it runs it looks at the posted work by itself before
    // it waits again, so a post then spares the wake-up descriptor's write.
    // The first post during a wait takes the flag and writes; later ones
    // find the write done.
    bool waiting = false;
    std::thread thread;
    std::atomic<std::thread::id> threadId{};
    SpinWindow spin{SpinWindow::Duration::zero(), std::chrono::microseconds(20),
                    std::chrono::microseconds(400)};

    ~Impl() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void signal() const {
        const uint64_t one = 1;
        // A full counter already means "wake up"; nothing else can fail here.
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    void drainWakeFd() const {
        uint64_t value = 0;
        [[maybe_unused]] auto n = ::read(wakeFd, &value, sizeof value);
    }

    // Returns false once stopping and the queue is empty. `ran` tells whether
    // any closure ran.
    bool runPosted(bool& ran) {
        std::deque<std::function<void()>> batch;
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            batch.swap(work);
            stop = stopping;
            waiting = false;
        }
        for (auto& w : batch) {
            if (w) w();
        }
        ran = !batch.empty();
        return !(stop && batch.empty());
    }

    // Sleeps in poll() until a descriptor is ready or `ms` is up; after work
    // it first polls without sleeping for as long as the spin window says.
    int wait(std::vector<pollfd>& fds, int ms, bool busy) {
        if (!busy || ms == 0) {
            return ::poll(fds.data(), fds.size(), ms);
        }
        auto start = std::chrono::steady_clock::now();
        auto until = start + spin.current();
        int n = 0;
        while (n == 0 && std::chrono::steady_clock::now() < until) {
            n = ::poll(fds.data(), fds.size(), 0);
        }
        if (n == 0) {
            n = ::poll(fds.data(), fds.size(), ms);
        }
        spin.spellEnded(n > 0 ? std::chrono::steady_clock::now() - start
                              : SpinWindow::Duration::max());
        return n;
    }

    void run() {
        // Socket writes to a peer that has gone must not kill the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        std::vector<Watch> watches;
        std::vector<Watch> ready;
        std::vector<pollfd> fds;
        for (;;) {
            bool ran = false;
            if (!runPosted(ran)) break;
            // Work that was just handed on (a stanza to its delegate) often
            // comes straight back (the delegate's answer to send).
            bool busy = ran || !ready.empty();
            watches.clear();
            auto timeout = step ? step(ready, watches) : forever();
            {
                std::lock_guard lock(mutex);
                if (!work.empty() || stopping) timeout = std::chrono::milliseconds(0);
                waiting = timeout != std::chrono::milliseconds(0);
            }
            fds.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            for (const auto& w : watches) {
                if (w.fd >= 0) fds.push_back({w.fd, w.events, 0});
            }
            int ms = -1;
            if (timeout != forever()) {
                ms = static_cast<int>(std::min<long long>(timeout.count(), 24LL * 3600 * 1000));
                if (ms < 0) ms = 0;
            }
            ready.clear();
            if (wait(fds, ms, busy) > 0) {
                if (fds[0].revents & POLLIN) drainWakeFd();
                for (size_t i = 1; i < fds.size(); ++i) {
                    if (fds[i].revents) ready.push_back({fds[i].fd, fds[i].events, fds[i].revents});
                }
            }
        }
    }
};

TaskRunner::TaskRunner(std::string name, Step step) : impl_(std::make_shared<Impl>()) {
    impl_->name = std::move(name);
    impl_->step = std::move(step);
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto impl = impl_;
    impl_->thread = std::thread([impl] {
        pthread_setname_np(pthread_self(), impl->name.substr(0, 15).c_str());
        impl->run();
    });
    impl_->threadId = impl_->thread.get_id();
}

TaskRunner::~TaskRunner() {
    stop();
}

void TaskRunner::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
    }
    impl_->signal();
    if (!impl_->thread.joinable()) return;
    if (isCurrent()) {
        // The thread ends by itself once the closure that asked returns; it
        // holds its own reference to the state.
        impl_->thread.detach();
    } else {
        impl_->thread.join();
    }
}

bool TaskRunner::post(std::function<void()> work) {
    // The closure may end the runner itself as soon as it is queued: the
    // state it signals is held here, never read through the runner again.
    auto impl = impl_;
    bool wake = false;
    {
        std::lock_guard lock(impl->mutex);
        if (impl->stopping) return false;
        impl->work.push_back(std::move(work));
        wake = std::exchange(impl->waiting, false);
    }
    if (wake) impl->signal();
    return true;
}

void TaskRunner::wake() {
    impl_->signal();
}

bool TaskRunner::isCurrent() const {
    return std::this_thread::get_id() == impl_->threadId.load();
}

const std::string& TaskRunner::name() const {
    return impl_->name;
}

short TaskRunner::readiness(const std::vector<Watch>& ready, int fd) {
    for (const auto& w : ready) {
        if (w.fd == fd) {
            return w.revents;
        }
    }
    return 0;
}

}  // namespace platform::dispatch
