// The diagnostic log: its line on stderr, the level filter, and sinks that log or replace
// themselves while a line is being delivered.
#include "platform/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Sink and level belong to the whole process, so each test hands them back: the level as it was
// found, the sink removed. The sinks capture locals of the test by reference and must not be
// called once the test is over.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { previousLevel_ = logLevel(); }
    void TearDown() override {
        setLogSink({});
        setLogLevel(previousLevel_);
    }

  private:
    LogLevel previousLevel_ = LogLevel::info;
};

TEST_F(LogTest, WritesOneLineWithTimeLevelAndMessageToStderr) {
    setLogLevel(LogLevel::info);
    ::testing::internal::CaptureStderr();
    logWarn("the deck is short");
    logDebug("below the level");
    logError("two\nlines");
    std::string written = ::testing::internal::GetCapturedStderr();
    // The match covers the whole output, so a debug line let through would fail it. The time is
    // seconds with three decimals, and a line break inside a message is written as it is.
    EXPECT_TRUE(std::regex_match(written, std::regex("[0-9]+\\.[0-9]{3} warn the deck is short\n"
                                                     "[0-9]+\\.[0-9]{3} error two\nlines\n")))
        << written;
}

TEST_F(LogTest, ASinkThatLogsGetsItsLineOnlyOnceAndDoesNotBlock) {
    std::vector<std::string> seen;
    // Logging from inside the sink would recurse without end if the line came back to it, or hang
    // if delivery held a plain lock. Two warnings must therefore leave exactly two entries.
    setLogSink([&seen](LogLevel level, std::string_view line) {
        seen.emplace_back(std::string(logLevelName(level)) + " " + std::string(line));
        logInfo("the sink's own line");  // goes to stderr, not back into this sink
    });
    ::testing::internal::CaptureStderr();
    logWarn("first");
    logError("second");
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, (std::vector<std::string>{"warn first", "error second"}));
    EXPECT_NE(written.find("info the sink's own line"), std::string::npos) << written;
}

TEST_F(LogTest, ASinkMayReplaceItselfWhileALineIsDelivered) {
    std::vector<std::string> first, second;
    LogSink next = [&second](LogLevel, std::string_view line) { second.emplace_back(line); };
    // The sink replaces itself while it is still running, so the log has to keep the running
    // function alive until it returns. Line a reaches only the old sink and line b only the new
    // one.
    setLogSink([&](LogLevel, std::string_view line) {
        first.emplace_back(line);
        setLogSink(next);
    });
    logWarn("a");
    logWarn("b");
    EXPECT_EQ(first, std::vector<std::string>{"a"});
    EXPECT_EQ(second, std::vector<std::string>{"b"});
    // The old sink comes back to whoever restores it.
    LogSink old = setLogSink({});
    // setLogSink returns the sink it removes. Here that is the second one, still callable, so c
    // joins b in its list.
    ASSERT_TRUE(old);
    old(LogLevel::info, "c");
    EXPECT_EQ(second, (std::vector<std::string>{"b", "c"}));
}

TEST_F(LogTest, ThreadsLogWhileTheSinkIsSwapped) {
    // Atomic because several writer threads may be inside the sink at once.
    std::atomic<int> delivered{0};
    LogSink counting = [&delivered](LogLevel, std::string_view) { ++delivered; };
    setLogSink(counting);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 500; ++i) logWarn("line");
        });
    // Each swap installs an equal sink, so no line may be lost or delivered twice in between: 4
    // threads with 500 lines make 2000. The count is read only after all writers have joined.
    for (int i = 0; i < 200; ++i) setLogSink(counting);
    for (auto& w : writers) w.join();
    EXPECT_EQ(delivered.load(), 4 * 500);
}

}  // namespace
}  // namespace engine
