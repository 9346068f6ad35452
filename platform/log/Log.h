// The one log of the process: a category per layer, a level, and one
// destination (standard error until the application names a file). Any thread
// may log. A line says what happened to which identifier; it never carries a
// password, a token or the text of a message.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

enum Category { Platform, Core, Storage, Request, Http, Xmpp, Sip, Modules, Infrastructure, App };

// Lines below the level are dropped; the default is Info.
void setLevel(Level level);
Level level();
bool enabled(Level level);
// "trace", "debug", "info", "warn", "error" or "off".
std::optional<Level> levelNamed(std::string_view name);

// From now on lines are appended to `path`, a file only its owner can read.
// Returns false, and keeps the destination it had, when the file cannot be
// opened.
bool logToFile(const std::filesystem::path& path, std::error_code& error);
void logToStandardError();
// Writes out what is buffered (lines of level Warn and above are at once).
void flush();

void write(Category category, Level level, std::string_view text);
inline void trace(Category category, std::string_view text) {
    write(category, Level::Trace, text);
}
inline void debug(Category category, std::string_view text) {
    write(category, Level::Debug, text);
}
inline void info(Category category, std::string_view text) {
    write(category, Level::Info, text);
}
inline void warn(Category category, std::string_view text) {
    write(category, Level::Warn, text);
}
inline void error(Category category, std::string_view text) {
    write(category, Level::Error, text);
}

}  // namespace platform::log
