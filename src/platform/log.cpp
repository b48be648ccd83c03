#include "platform/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace engine {
namespace {

std::mutex sinkMutex;
LogSink currentSink;

LogLevel initialLevel() {
    LogLevel level = LogLevel::info;
    if (const char* env = std::getenv("KUZO_LOG_LEVEL")) parseLogLevel(env, level);
    return level;
}

std::atomic<int>& levelStore() {
    static std::atomic<int> level{static_cast<int>(initialLevel())};
    return level;
}

void writeToStderr(LogLevel level, std::string_view message) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "%lld.%03lld %s %.*s\n", static_cast<long long>(ms / 1000),
                 static_cast<long long>(ms % 1000), logLevelName(level),
                 static_cast<int>(message.size()), message.data());
}

}  // namespace

void setLogLevel(LogLevel level) {
    levelStore().store(static_cast<int>(level));
}
LogLevel logLevel() {
    return static_cast<LogLevel>(levelStore().load());
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex);
    LogSink old = std::move(currentSink);
    currentSink = std::move(sink);
    return old;
}

void logLine(LogLevel level, std::string_view message) {
    if (static_cast<int>(level) < levelStore().load()) return;
    std::lock_guard lock(sinkMutex);
    if (currentSink) {
        currentSink(level, message);
        return;
    }
    writeToStderr(level, message);
}

const char* logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "debug";
        case LogLevel::info:
            return "info";
        case LogLevel::warn:
            return "warn";
        case LogLevel::error:
            return "error";
    }
    return "info";
}

bool parseLogLevel(std::string_view text, LogLevel& out) {
    for (LogLevel l : {LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}) {
        if (text == logLevelName(l)) {
            out = l;
            return true;
        }
    }
    return false;
}

}  // namespace engine
