#pragma once

// A sound server for tests: pulseaudio in a short temp folder of its own,
// with one null sink at 8 kHz mono (its monitor gives back exactly what was
// played), reached at unix:<folder>/native, stopped by its pid. Or, as a
// desktop without a sound card runs it, with the system's own configuration:
// the null sink it falls back on, suspended while idle, whose monitor is the
// default source.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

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
    bool start(bool desktopDefaults = false) {
        std::string runtime = dir_ + "/rt";
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        std::string socket =
            "module-native-protocol-unix socket=" + socketPath() + " auth-anonymous=1";
        std::vector<std::string> args = {"pulseaudio",          "--daemonize=no",
                                         "--exit-idle-time=-1", "--disallow-exit",
                                         "--disable-shm=yes",   "--log-target=stderr"};
        if (!desktopDefaults) {
            args.insert(args.end(), {"-n", "-L",
                                     "module-null-sink sink_name=null rate=8000 channels=1 "
                                     "format=s16le norewinds=1"});
        }
        args.insert(args.end(), {"-L", socket});
        if (!process_.start(args, dir_ + "/log",
                            {.env = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + runtime,
                                     "PULSE_RUNTIME_PATH=" + runtime,
                                     "PULSE_STATE_PATH=" + dir_ + "/state"}})) {
            return false;
        }
        bool up =
            waitUntil([&] { return process_.exited() || std::filesystem::exists(socketPath()); },
                      std::chrono::seconds(10));
        return up && !process_.exited();
    }

    void stop() { process_.stop(); }

    // Whether the server has sinks and every one is suspended (as the server
    // does a few seconds after the last stream on it went), asked with pactl.
    // A failed question or a server without sinks is not an answer.
    bool suspended() const {
        const std::string ask = "pactl -s '" + address() + "' list short sinks 2>/dev/null";
        FILE* out = popen(ask.c_str(), "r");
        if (!out) {
            return false;
        }
        int sinks = 0, idle = 0;
        char line[1024];
        while (std::fgets(line, sizeof line, out)) {
            ++sinks;
            idle += std::strstr(line, "SUSPENDED") != nullptr;
        }
        const bool asked = pclose(out) == 0;
        return asked && sinks > 0 && idle == sinks;
    }

    std::string address() const { return "unix:" + socketPath(); }

private:
    std::string socketPath() const { return dir_ + "/native"; }
    std::string dir_;
    ChildProcess process_;
};

}  // namespace testsupport
