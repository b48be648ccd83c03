// A process killed in the middle of a stream of writes leaves a store that opens cleanly
// and holds, under every key, a value that was written at some point.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "common/text.h"
#include "platform/random_source.h"
#include "platform/settings_store.h"
#include "temp_store_dir.h"

namespace engine::test {
namespace {

constexpr int textKeys = 5;
constexpr int floatKeys = 3;

std::string textKey(int i) {
    return "text" + std::to_string(i);
}
std::string floatKey(int i) {
    return "float" + std::to_string(i);
}

// Write number n of a key: the number, then a filler whose length depends on n, so a
// torn or mixed value cannot pass for a written one.
std::string textValue(int key, long n) {
    std::string value = textKey(key) + ":" + std::to_string(n) + ":";
    value.append(static_cast<size_t>(n % 97) * 13, static_cast<char>('a' + n % 26));
    return value + "\n,\"end\"";
}

bool isWrittenTextValue(int key, const std::string& value) {
    std::string prefix = textKey(key) + ":";
    if (!value.starts_with(prefix)) return false;
    size_t colon = value.find(':', prefix.size());
    if (colon == std::string::npos) return false;
    auto n =
        common::parseInteger(std::string_view(value).substr(prefix.size(), colon - prefix.size()));
    return n && *n >= 0 && textValue(key, *n) == value;
}

void writeAll(SettingsStore& store, long n) {
    for (int k = 0; k < textKeys; ++k) store.setText(textKey(k), textValue(k, n));
    for (int k = 0; k < floatKeys; ++k) store.setFloat(floatKey(k), static_cast<float>(n));
}

[[noreturn]] void writeForever(const std::filesystem::path& file) {
    SettingsStore store(file);
    for (long n = 1; n < 1000000; ++n) {
        if (n % 2 == 0) {
            store.setText(textKey(static_cast<int>(n % textKeys)), textValue(n % textKeys, n));
        } else {
            store.setFloat(floatKey(static_cast<int>(n % floatKeys)), static_cast<float>(n));
        }
        if (n % 50 == 0) store.deleteKey(textKey(0));  // deletions are writes too
    }
    ::_exit(0);
}

using SettingsStoreCrash = TempStoreDir;

TEST_F(SettingsStoreCrash, KilledWriterLeavesAReadableStoreOfWrittenValues) {
    RandomSource random(77);
    for (int round = 0; round < 20; ++round) {
        SettingsStore seeded(file);
        writeAll(seeded, 0);

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) writeForever(file);
        std::this_thread::sleep_for(std::chrono::microseconds(random.range(0, 40000)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";

        SettingsStore reopened(file);
        ASSERT_TRUE(problems.empty()) << "round " << round << ": " << problems.front();
        EXPECT_TRUE(otherFiles().empty()) << "round " << round << ": " << otherFiles().front();
        for (int k = 1; k < textKeys; ++k) {
            EXPECT_TRUE(isWrittenTextValue(k, reopened.getText(textKey(k))))
                << "round " << round << " key " << textKey(k);
        }
        std::string first = reopened.getText(textKey(0), "deleted");
        EXPECT_TRUE(first == "deleted" || isWrittenTextValue(0, first)) << "round " << round;
        for (int k = 0; k < floatKeys; ++k) {
            float value = reopened.getFloat(floatKey(k), -1.0f);
            EXPECT_TRUE(value >= 0.0f && value == std::floor(value)) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace engine::test
