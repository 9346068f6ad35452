/*
 * Sends each line through a spdlog logger chosen by category into one shared distributing sink,
 * whose single target is either standard error or a file. Switching the target replaces what is
 * inside that sink, so the loggers are built once and stay as they are. The free functions all go
 * through one instance, made on first use with standard error and level Info.
 */
#include "platform/log/Log.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

namespace platform::log {

namespace {

// Indexed by the Category value, so the order must follow that enum. The size comes from App, and
// a name left out would leave a null pointer for the logger constructor.
constexpr std::array<const char*, Category::App + 1> kCategoryNames = {
    "platform", "core", "storage", "request",        "http",
    "xmpp",     "sip",  "modules", "infrastructure", "app"};
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %t %-14n %-5l %v";

spdlog::level::level_enum spdlogLevel(Level level) {
    switch (level) {
        case Level::Trace:
            return spdlog::level::trace;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Info:
            return spdlog::level::info;
        case Level::Warn:
            return spdlog::level::warn;
        case Level::Error:
            return spdlog::level::err;
        case Level::Off:
            break;
    }
    return spdlog::level::off;
}

// One logger per category, all writing through one switchable sink.
class Log {
public:
    static Log& shared() {
        static Log* log = new Log();  // lines may come during static destruction
        return *log;
    }

    // The level is kept twice: the loggers filter by their own copy, while level_ is atomic so
    // that enabled() can read it from any thread without asking spdlog.
    void setLevel(Level level) {
        level_ = level;
        for (auto& logger : loggers_) {
            logger->set_level(spdlogLevel(level));
        }
    }
    Level level() const { return level_; }

    // The target does the formatting, so it gets the pattern before any line can reach it.
    // set_sinks then drops the previous target.
    void use(std::shared_ptr<spdlog::sinks::sink> sink) {
        sink->set_pattern(kPattern);
        sink_->set_sinks({std::move(sink)});
    }

    void write(Category category, Level level, std::string_view text) {
        // Off is a threshold, not a severity. spdlog passes a line whose level is at least the
        // logger's, so one written at Off would get through every setting.
        if (category < 0 || category >= static_cast<int>(loggers_.size()) || level == Level::Off) {
            return;
        }
        loggers_[category]->log(spdlogLevel(level), text);
    }

    void flush() { sink_->flush(); }

private:
    Log() : sink_(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
        use(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        for (size_t i = 0; i < loggers_.size(); ++i) {
            loggers_[i] = std::make_shared<spdlog::logger>(kCategoryNames[i], sink_);
            // Warnings and errors reach the target at once; lesser lines may stay buffered until
            // flush() or the next warning.
            loggers_[i]->flush_on(spdlog::level::warn);
        }
        setLevel(Level::Info);
    }

    std::shared_ptr<spdlog::sinks::dist_sink_mt> sink_;
    std::array<std::shared_ptr<spdlog::logger>, kCategoryNames.size()> loggers_;
    std::atomic<Level> level_{Level::Info};
};

}  // namespace

void setLevel(Level level) {
    Log::shared().setLevel(level);
}

Level level() {
    return Log::shared().level();
}

bool enabled(Level level) {
    // Relies on Level's values rising with severity: at Warn, Error is enabled and Info is not; at
    // Off, nothing is.
    return level != Level::Off && level >= Log::shared().level();
}

// The match is exact and in lower case, so "Warn" gives nothing.
std::optional<Level> levelNamed(std::string_view name) {
    constexpr std::pair<std::string_view, Level> kNames[] = {
        {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},
        {"warn", Level::Warn},   {"error", Level::Error}, {"off", Level::Off}};
    for (const auto& [n, level] : kNames) {
        if (n == name) {
            return level;
        }
    }
    return std::nullopt;
}

bool logToFile(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // Created private, and made private again if it existed with a wider mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        // errno is read before close, which could overwrite it.
        error = std::error_code(errno, std::generic_category());
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    ::close(fd);
    try {
        spdlog::file_event_handlers handlers;
        handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
            ::fchmod(::fileno(file), 0600);
        };
        // The false means append, not truncate. The sink opens the file while being constructed,
        // so if that throws, use() is not reached and lines keep going to the earlier target.
        Log::shared().use(
            std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false, handlers));
    } catch (const spdlog::spdlog_ex&) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

void logToStandardError() {
    Log::shared().use(std::make_shared<spdlog::sinks::stderr_sink_mt>());
}

void flush() {
    Log::shared().flush();
}

void write(Category category, Level level, std::string_view text) {
    Log::shared().write(category, level, text);
}

}  // namespace platform::log
