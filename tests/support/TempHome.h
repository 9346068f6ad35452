/*
 * Gives FilePaths a home under the system's temp directory, named by process id and test name, and
 * deletes that folder when the object goes.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/foundation/FilePaths.h"

namespace testsupport {

// An application home of its own for the running test, removed afterwards.
class ScopedTempHome {
public:
    // current_test_info() is null outside a running test, so build this only within one, for
    // instance as a fixture member.
    ScopedTempHome()
        : root_(std::filesystem::temp_directory_path() /
                ("corvex-home-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(root_);
        platform::foundation::FilePaths::setHome(root_);
    }
    ~ScopedTempHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace testsupport
