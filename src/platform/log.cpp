// The diagnostic log on spdlog, as the servers log: one stderr logger that writes
// "<unix seconds>.<milliseconds> <level> <message>".
//
// An installed sink is held by a shared pointer that logLine copies under the mutex and
// calls after releasing it, so a sink may log, or install another sink, without
// deadlocking. A line logged from inside a sink goes to stderr instead of back into the
// sink, which would never end.
#include "platform/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace engine {
namespace {

std::mutex sinkMutex;
std::shared_ptr<const LogSink> installedSink;  // replaced under sinkMutex, called outside it
thread_local bool insideSink = false;

LogLevel initialLevel() {
    LogLevel level = LogLevel::info;
    if (const char* env = std::getenv("KUZO_LOG_LEVEL")) parseLogLevel(env, level);
    return level;
}

std::atomic<int>& levelStore() {
    static std::atomic<int> level{static_cast<int>(initialLevel())};
    return level;
}

spdlog::level::level_enum spdlogLevel(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::warn:
            return spdlog::level::warn;
        case LogLevel::error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

LogLevel ownLevel(spdlog::level::level_enum level) {
    if (level <= spdlog::level::debug) return LogLevel::debug;
    if (level == spdlog::level::info) return LogLevel::info;
    if (level == spdlog::level::warn) return LogLevel::warn;
    return LogLevel::error;
}

// The level as this log has always named it ("warn", not spdlog's "warning").
class LevelNameFlag : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name = logLevelName(ownLevel(msg.level));
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

spdlog::logger& stderrLogger() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        auto formatter = std::make_unique<spdlog::pattern_formatter>();
        formatter->add_flag<LevelNameFlag>('*').set_pattern("%E.%e %* %v");
        sink->set_formatter(std::move(formatter));
        auto made = std::make_shared<spdlog::logger>("kuzo-client", std::move(sink));
        made->set_level(spdlog::level::trace);  // logLine has filtered already
        made->flush_on(spdlog::level::trace);   // every line reaches stderr at once
        return made;
    }();
    return *logger;
}

// Runs the sink with insideSink set, and clears it however the sink leaves.
void callSink(const LogSink& sink, LogLevel level, std::string_view message) {
    struct Inside {
        Inside() { insideSink = true; }
        ~Inside() { insideSink = false; }
    } inside;
    sink(level, message);
}

}  // namespace

void setLogLevel(LogLevel level) {
    levelStore().store(static_cast<int>(level));
}
LogLevel logLevel() {
    return static_cast<LogLevel>(levelStore().load());
}

LogSink setLogSink(LogSink sink) {
    auto replacement = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::shared_ptr<const LogSink> old;
    {
        std::lock_guard lock(sinkMutex);
        old = std::exchange(installedSink, std::move(replacement));
    }
    return old ? *old : LogSink();
}

void logLine(LogLevel level, std::string_view message) {
    if (static_cast<int>(level) < levelStore().load()) return;
    std::shared_ptr<const LogSink> sink;
    if (!insideSink) {
        std::lock_guard lock(sinkMutex);
        sink = installedSink;
    }
    if (sink) return callSink(*sink, level, message);
    stderrLogger().log(spdlogLevel(level), spdlog::string_view_t(message.data(), message.size()));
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
