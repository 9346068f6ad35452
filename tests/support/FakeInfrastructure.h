/*
 * Answers every call of the infrastructure interface straight from a public field, so whatever a
 * test assigns, even after construction, is what the next call returns.
 */
#pragma once

#include <memory>
#include <string>

#include "core/CVXModuleProtocols.h"
#include "value/CVXValue.h"

namespace testsupport {

// An infrastructure of fixed parts: set what a test needs, the rest is none.
class FakeInfrastructure : public CVXPlatformInfrastructure {
public:
    FakeInfrastructure() = default;
    explicit FakeInfrastructure(CVXValue vars) : variables(std::move(vars)) {}

    std::shared_ptr<CVXMessageChannel> messageChannel() override { return messages; }
    std::shared_ptr<CVXRequestChannel> requestChannel() override { return requests; }
    std::shared_ptr<CVXDataStorager> dataStorager() override { return store; }
    std::shared_ptr<CVXResourceStorager> resourceStorager() override { return files; }
    CVXValue environmentVariables() override { return variables; }
    std::string version() override { return versionText; }

    CVXValue variables;
    std::string versionText = "1.0";
    // These four start as null pointers, so their getters return null until a test assigns a part;
    // versionText is the one field with a ready value.
    std::shared_ptr<CVXMessageChannel> messages;
    std::shared_ptr<CVXRequestChannel> requests;
    std::shared_ptr<CVXDataStorager> store;
    std::shared_ptr<CVXResourceStorager> files;
};

}  // namespace testsupport
