#pragma once

// The programs the start and memory benches run beside their floors: each
// started with its input read from a file and its output on a pipe read
// here, watched through /proc while it runs, and ended with its object. The
// window benches share one virtual display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VirtualDisplay.h"

extern char** environ;

namespace benchrun {

using Clock = std::chrono::steady_clock;

// Started on first use and stopped at exit; its name is empty without Xvfb.
inline const testsupport::VirtualDisplay& display() {
    static testsupport::VirtualDisplay d;
    static bool used = [] {
        d.use();
        return true;
    }();
    (void)used;
    return d;
}

// The environment the bare windows run in: the application draws with Cairo
// alone and tells GTK not to set up OpenGL (app/main.cpp), so the floors skip
// it too. Otherwise, on a fresh virtual display, every floor would pay for
// GLX's software renderer (tens of milliseconds, some 50 MB) that the
// application never loads.
inline const std::vector<std::string>& bareWindowEnv() {
    static const std::vector<std::string> env{"GDK_GL=disable"};
    return env;
}

// A value of /proc/<pid>/status in megabytes ("VmRSS:" now, "VmHWM:" the
// peak so far); 0 once the process has let go of its memory.
inline double statusMB(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        std::getline(status, word);
    }
    return 0;
}

// Looks every half millisecond until `done` holds; false after `limit`.
template <class F>
bool waitFor(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Does the file (a log the program writes) hold `text`?
inline bool fileHolds(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

class Program {
public:
    // `env`: "NAME=value" entries over this process's environment; `input`:
    // the file the program reads as its input (none: empty input).
    explicit Program(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     const std::filesystem::path& input = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<std::string> entries = env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& own : env) {
                replaced = replaced || own.starts_with(name);
            }
            if (!replaced) {
                entries.push_back(entry);
            }
        }
        std::vector<char*> envp;
        for (auto& e : entries) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                         O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    // Asks it to end (SIGTERM: the window closes, the bare login logs out)
    // and kills it after ten seconds.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!waitFor([&] { return ended(); }, std::chrono::seconds(10))) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
            }
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0 || ended_; }
    pid_t pid() const { return pid_; }

    // Has its output held `line` since it was last found there?
    bool said(const std::string& line) {
        pollfd p{out_, POLLIN, 0};
        char buffer[512];
        while (out_ >= 0 && poll(&p, 1, 0) == 1) {
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            seen_.append(buffer, static_cast<size_t>(n));
        }
        if (auto at = seen_.find(line); at != std::string::npos) {
            seen_.erase(0, at + line.size());
            return true;
        }
        return false;
    }

    // Has it ended? Reaps it when it has.
    bool ended() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            ended_ = true;
        }
        return ended_;
    }
    bool succeeded() const { return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
    // How it stands, for an error message: running, or how it ended.
    std::string state() {
        if (!ended()) {
            return pid_ > 0 ? "still running" : "not started";
        }
        if (WIFSIGNALED(status_)) {
            return "ended by signal " + std::to_string(WTERMSIG(status_));
        }
        return "ended with status " + std::to_string(WEXITSTATUS(status_));
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string seen_;
};

}  // namespace benchrun
