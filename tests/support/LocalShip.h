#pragma once

// The local ship of tools/ship/ for tests and benchmarks: started by its
// script in a folder of its own, read back from the environment file and the
// passenger list, and stopped by the other script.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "infrastructure/CorvexInfrastructure.h"
#include "tests/support/BuildPaths.h"
#include "value/CVXValue.h"

namespace testsupport {

class LocalShip {
public:
    // The passengers the script creates, by role.
    static constexpr const char* kPassenger = "10000001";
    static constexpr const char* kOtherPassenger = "10000002";
    static constexpr const char* kWithoutSIPAccount = "40300001";
    static constexpr const char* kOtherXMPPPassword = "40100001";

    // `demoGroups`: the group service starts with the run command's groups
    // (tools/ship/ship-up.sh).
    explicit LocalShip(bool demoGroups = false) {
        char tmpl[] = "/tmp/corvex-ship-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::string cmd = std::string(demoGroups ? "CORVEX_SHIP_DEMO_GROUPS=1 " : "") +
                          "CORVEX_SHIP_REST_PEER='" + shipRestPeerPath() + "' bash '" +
                          sourceDir() + "/tools/ship/ship-up.sh' '" + dir_ + "' >/dev/null";
        ok_ = std::system(cmd.c_str()) == 0 && read();
    }
    // The ship another process of the test started in `dir`: read, and left
    // running.
    struct Running {
        std::string dir;
    };
    explicit LocalShip(Running running) : dir_(std::move(running.dir)), owned_(false) {
        ok_ = read();
    }
    ~LocalShip() {
        if (!owned_) {
            return;
        }
        std::string cmd = "bash '" + sourceDir() + "/tools/ship/ship-down.sh' '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "local ship in %s not stopped\n", dir_.c_str());
        }
    }
    LocalShip(const LocalShip&) = delete;
    LocalShip& operator=(const LocalShip&) = delete;

    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }
    // The URL_ and STR_ variables of the environment file.
    const CVXValue& variables() const { return variables_; }
    std::string password(const std::string& login) const {
        auto it = passwords_.find(login);
        return it == passwords_.end() ? std::string() : it->second;
    }

    // The ship's operator, who sends the server's broadcasts: login name and
    // password.
    const std::pair<std::string, std::string>& shipOperator() const { return operator_; }

private:
    // The environment file, the passengers and the operator the script wrote.
    bool read() {
        CVXStatusInfo error;
        variables_ = CorvexInfrastructure::readEnvironmentFile(dir_ + "/corvex.env", &error);
        if (error.isError()) {
            return false;
        }
        std::ifstream in(dir_ + "/passengers");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string login, password;
            if (fields >> login >> password) {
                passwords_[login] = password;
            }
        }
        std::ifstream(dir_ + "/operator") >> operator_.first >> operator_.second;
        return true;
    }

    std::pair<std::string, std::string> operator_;
    std::string dir_;
    bool owned_ = true;
    bool ok_ = false;
    CVXValue variables_ = CVXValue::map({});
    std::map<std::string, std::string> passwords_;
};

}  // namespace testsupport
