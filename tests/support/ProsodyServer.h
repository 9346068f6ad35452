#pragma once

// A prosody server for tests, set up as the local ship's (stream management,
// offline storage): its own temp folder, a free port on 127.0.0.1,
// a generated certificate for "localhost" (also the CA file clients trust),
// started in the foreground and stopped by its pid; it can be frozen, killed
// and started again on the same port.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/BuildPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

class ProsodyServer {
public:
    static constexpr const char* kDomain = "localhost";

    ProsodyServer() {
        char tmpl[] = "/tmp/corvex-prosody-XXXXXX";
        dir_ = mkdtemp(tmpl);
        port_ = freeTcpPort();
        std::filesystem::create_directories(dir_ + "/data");
        std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=localhost"
            " -addext subjectAltName=DNS:localhost -keyout " +
            dir_ + "/key.pem -out " + dir_ + "/cert.pem >/dev/null 2>&1";
        ok_ = std::system(cmd.c_str()) == 0;
        writeConfig();
    }

    ~ProsodyServer() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Starts the server (again, after stop() or kill(), on the same port).
    // A port picked free can be taken by another process before prosody
    // binds it; prosody then runs on without it, so its log is read and a
    // new port is tried.
    bool start() {
        if (!ok_ || process_.running()) {
            return ok_;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                port_ = freeTcpPort();
                writeConfig();
            }
            switch (launch()) {
                case Launch::Listening:
                    return true;
                case Launch::PortTaken:
                    stop();
                    continue;
                case Launch::Failed:
                    stop();
                    return false;
            }
        }
        return false;
    }

    // Freezes and thaws the server (SIGSTOP, SIGCONT): its sockets stay open
    // but nothing is read or answered meanwhile.
    void freeze() { process_.signal(SIGSTOP); }
    void thaw() { process_.signal(SIGCONT); }
    // Kills the server without a word to its clients (SIGKILL).
    void kill() { process_.kill(); }

    void stop() { process_.stop(); }

    // Written straight into the server's storage (running or not), by the
    // local ship's account writer: far lighter than a prosodyctl run.
    bool addUser(const std::string& user, const std::string& password) {
        std::string cmd = "lua5.4 '" + sourceDir() + "/tools/ship/prosody-accounts.lua' '" + dir_ +
                          "/data' " + kDomain + " >/dev/null 2>&1";
        FILE* writer = popen(cmd.c_str(), "w");
        if (!writer) {
            return false;
        }
        std::fprintf(writer, "%s %s\n", user.c_str(), password.c_str());
        return pclose(writer) == 0;
    }

    uint16_t port() const { return port_; }
    std::string caFile() const { return dir_ + "/cert.pem"; }
    std::string configPath() const { return dir_ + "/prosody.cfg.lua"; }

private:
    enum class Launch { Listening, PortTaken, Failed };

    void writeConfig() {
        std::ofstream cfg(configPath());
        cfg << "run_as_root = true\n"
            << "daemonize = false\n"
            << "pidfile = \"" << dir_ << "/prosody.pid\"\n"
            << "data_path = \"" << dir_ << "/data\"\n"
            << "log = { info = \"" << logPath() << "\" }\n"
            << "interfaces = { \"127.0.0.1\" }\n"
            << "c2s_ports = { " << port_ << " }\n"
            << "c2s_direct_tls_ports = { }\n"
            << "modules_disabled = { \"s2s\" }\n"
            << "modules_enabled = { \"roster\", \"saslauth\", \"tls\", \"ping\", \"smacks\" }\n"
            << "smacks_max_queue_size = 20000\n"
            << "authentication = \"internal_hashed\"\n"
            << "c2s_require_encryption = true\n"
            << "certificates = \"" << dir_ << "\"\n"
            << "ssl = { certificate = \"" << dir_ << "/cert.pem\"; key = \"" << dir_
            << "/key.pem\" }\n"
            << "plugin_paths = { \"" << sourceDir() << "/tools/ship/prosody\" }\n"
            << "VirtualHost \"" << kDomain << "\"\n"
            << "Component \"group." << kDomain << "\" \"corvex_groups\"\n";
    }

    std::string logPath() const { return dir_ + "/prosody.log"; }

    std::string logText() const {
        std::ifstream in(logPath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Launch launch() {
        std::error_code ec;
        std::filesystem::remove(logPath(), ec);
        if (!process_.start({"prosody", "--config", configPath(), "-F"}, dir_ + "/stdout.log")) {
            return Launch::Failed;
        }
        // Slow to come up on a loaded machine (many sanitizer-built tests at once).
        Launch outcome = Launch::Failed;
        waitUntil(
            [&] {
                if (process_.exited()) {
                    return true;
                }
                std::string log = logText();
                if (log.find("Failed to open server port " + std::to_string(port_)) !=
                    std::string::npos) {
                    outcome = Launch::PortTaken;
                } else if (log.find("Activated service 'c2s'") != std::string::npos &&
                           portAccepts(port_)) {
                    outcome = Launch::Listening;
                }
                return outcome != Launch::Failed;
            },
            std::chrono::seconds(20));
        return outcome;
    }

    std::string dir_;
    uint16_t port_ = 0;
    ChildProcess process_;
    bool ok_ = false;
};

}  // namespace testsupport
