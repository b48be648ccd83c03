// The diagnostic log: one line per event on stderr, with a level. Tests and tools may
// install a sink to capture lines. Safe to call from any thread; a sink may itself log
// (that line goes to stderr) or replace the sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { debug = 0, info = 1, warn = 2, error = 3 };

using LogSink = std::function<void(LogLevel, std::string_view message)>;

// Lines below this level are dropped (default info; KUZO_LOG_LEVEL=debug|info|warn|error).
void setLogLevel(LogLevel level);
LogLevel logLevel();

// Replaces the default stderr sink; an empty function restores it. Returns the old sink.
LogSink setLogSink(LogSink sink);

void logLine(LogLevel level, std::string_view message);
inline void logDebug(std::string_view m) {
    logLine(LogLevel::debug, m);
}
inline void logInfo(std::string_view m) {
    logLine(LogLevel::info, m);
}
inline void logWarn(std::string_view m) {
    logLine(LogLevel::warn, m);
}
inline void logError(std::string_view m) {
    logLine(LogLevel::error, m);
}

const char* logLevelName(LogLevel level);
bool parseLogLevel(std::string_view text, LogLevel& out);

}  // namespace engine
