// A fresh directory per test for store files, removed afterwards, and the log lines the
// test produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/settings_store.h"

namespace engine::test {

class TempStoreDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kuzo-store-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir / SettingsStore::fileName;
        oldSink = setLogSink([this](LogLevel level, std::string_view line) {
            if (level >= LogLevel::warn) problems.emplace_back(line);
        });
    }
    void TearDown() override {
        setLogSink(oldSink);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Names in the directory other than the store file itself.
    std::vector<std::string> otherFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path() != file) names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path dir;
    std::filesystem::path file;
    std::vector<std::string> problems;  // warn and error lines
    LogSink oldSink;
};

}  // namespace engine::test
