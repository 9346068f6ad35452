#pragma once

// A peer process for the tests (a server, the application, a test program
// run again): it dies with the thread that started it, even when the test
// process crashes or is killed, since the child asks for SIGTERM on its
// parent's death before it runs the program. Start peers from a thread that
// lives as long as the test (the test's own thread).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace testsupport {

// How a ChildProcess starts its program.
struct ChildOptions {
    // "NAME=value" entries, over the inherited environment (an inherited
    // entry of the same name gives way).
    std::vector<std::string> env = {};
    // Off: `env` is the child's whole environment.
    bool inheritEnvironment = true;
    // A descriptor the child keeps open under its own number (the others
    // this process opened close-on-exec stay behind).
    int keepFd = -1;
};

// The first line a child writes on a pipe (its address, its display
// number), without the newline; empty when the child is silent for `limit`.
inline std::string readLine(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pollfd p{fd, POLLIN, 0};
    std::string line;
    char c;
    while (::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &c, 1) == 1 &&
           c != '\n') {
        line += c;
    }
    return line;
}

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Runs `args` (the program found along PATH as execvp would), its output
    // and errors written to `log`, or to this process's own when `log` is
    // empty; its input is empty.
    bool start(const std::vector<std::string>& args, const std::filesystem::path& log,
               const ChildOptions& options = {}) {
        if (pid_ > 0 || args.empty()) {
            return false;
        }
        std::string program = findProgram(args.front());
        if (program.empty()) {
            return false;
        }
        // Everything the child needs is made before the fork: between fork
        // and exec only async-signal-safe calls are allowed.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : options.env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        for (char** e = environ; options.inheritEnvironment && *e; ++e) {
            if (!namedIn(*e, options.env)) {
                envp.push_back(*e);
            }
        }
        envp.push_back(nullptr);
        int logFd =
            log.empty() ? -1 : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if ((!log.empty() && logFd < 0) || nullFd < 0) {
            closeIfOpen(logFd);
            closeIfOpen(nullFd);
            return false;
        }
        const int keepFd = options.keepFd;
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);  // the parent died before the signal was asked for
            }
            ::dup2(nullFd, 0);
            if (logFd >= 0) {
                ::dup2(logFd, 1);
                ::dup2(logFd, 2);
            }
            if (keepFd >= 0) {
                ::fcntl(keepFd, F_SETFD, ::fcntl(keepFd, F_GETFD) & ~FD_CLOEXEC);
            }
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        closeIfOpen(logFd);
        ::close(nullFd);
        pid_ = pid > 0 ? pid : -1;
        exitStatus_ = -1;
        return pid_ > 0;
    }

    // Started and not yet seen to end.
    bool running() const { return pid_ > 0; }

    // Has it exited by itself? Reaps it when it has.
    bool exited() {
        if (pid_ <= 0) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exitStatus_ = status;
            return true;
        }
        return false;
    }
    // As waitpid gave it (valid once exited).
    int exitStatus() const { return exitStatus_; }

    // Sends a signal, e.g. SIGSTOP and SIGCONT to freeze and thaw it.
    void signal(int sig) const {
        if (pid_ > 0) {
            ::kill(pid_, sig);
        }
    }

    // Ends it without a word to anyone it talks to (SIGKILL).
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }

    // Asks it to end (SIGTERM, and a frozen one is thawed to hear it), and
    // kills it when it has not within three seconds.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        ::kill(pid_, SIGCONT);
        waitUntil([&] { return exited(); }, std::chrono::seconds(3));
        kill();
    }

    pid_t pid() const { return pid_; }

private:
    void reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        exitStatus_ = status;
    }
    static void closeIfOpen(int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Does `entry` ("NAME=value") name a variable that `env` sets?
    static bool namedIn(const char* entry, const std::vector<std::string>& env) {
        std::string_view name(entry);
        name = name.substr(0, name.find('='));
        for (const auto& e : env) {
            if (e.size() > name.size() && e[name.size()] == '=' && e.starts_with(name)) {
                return true;
            }
        }
        return false;
    }
    // The program's path as execvp would find it along PATH.
    static std::string findProgram(const std::string& name) {
        if (name.find('/') != std::string::npos) {
            return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
        }
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) {
                end = dirs.size();
            }
            std::string dir = dirs.substr(start, end - start);
            std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            start = end + 1;
        }
        return {};
    }

    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

}  // namespace testsupport
