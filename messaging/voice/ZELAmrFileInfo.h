#pragma once

#include <cstdint>
#include <filesystem>

// What a finished voice recording made: its AMR file, its length in whole
// 20 ms frames and its size on disk.
class ZELAmrFileInfo {
public:
    const std::filesystem::path& fileUrl() const { return fileUrl_; }
    void setFileUrl(std::filesystem::path url) { fileUrl_ = std::move(url); }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    uint64_t fileSize() const { return fileSize_; }
    void setFileSize(uint64_t bytes) { fileSize_ = bytes; }

private:
    std::filesystem::path fileUrl_;
    double duration_ = 0;
    uint64_t fileSize_ = 0;
};
