#pragma once

// A sound server for tests: pulseaudio in a short temp folder of its own,
// with one null sink at 8 kHz mono (its monitor gives back exactly what was
// played), reached at unix:<folder>/native, stopped by its pid.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace testsupport {

class SoundServer {
public:
    SoundServer() {
        // Socket paths over 107 bytes are cut silently: keep the folder short.
        char tmpl[] = "/tmp/cvx-pa-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~SoundServer() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Starts the daemon and waits until its socket exists (at most 10 s).
    bool start() {
        std::string runtime = dir_ + "/rt";
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("HOME", dir_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
            setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
            std::string log = dir_ + "/log";
            freopen(log.c_str(), "w", stdout);
            freopen(log.c_str(), "a", stderr);
            std::string socket =
                "module-native-protocol-unix socket=" + socketPath() + " auth-anonymous=1";
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--disallow-exit", "--disable-shm=yes", "--log-target=stderr", "-L",
                   "module-null-sink sink_name=null rate=8000 channels=1 format=s16le "
                   "norewinds=1",
                   "-L", socket.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (std::filesystem::exists(socketPath())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    std::string address() const { return "unix:" + socketPath(); }

private:
    std::string socketPath() const { return dir_ + "/native"; }
    std::string dir_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
