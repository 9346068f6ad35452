#pragma once

#include <cstdint>
#include <string>

// The result of an operation. A plain value: the shared success value is
// immutable, so nobody can turn every later success into a failure.
class [[nodiscard]] CVXStatusInfo {
public:
    CVXStatusInfo() = default;

    bool isError() const { return isError_; }
    void setIsError(bool v) { isError_ = v; }
    // The message shown to the user; empty when there is none.
    const std::string& errorInfo() const { return errorInfo_; }
    void setErrorInfo(std::string v) { errorInfo_ = std::move(v); }
    int64_t errorCode() const { return errorCode_; }
    void setErrorCode(int64_t v) { errorCode_ = v; }

    static const CVXStatusInfo& succeed();
    static CVXStatusInfo failedWithInfo(std::string info);
    // Marks `out`, when the caller passed one, as failed with a code and text.
    static void fail(CVXStatusInfo* out, int64_t code, std::string info);

private:
    bool isError_ = false;
    std::string errorInfo_;
    int64_t errorCode_ = 0;
};
