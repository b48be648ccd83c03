// A headless game engine wired to a real kuzo-backend on a free 127.0.0.1 port: in-memory
// settings store, client config pointing at the server, the real curl web client polled
// every frame, and the diagnostic log captured. The test advances the clock frame by frame
// until what it waits for has arrived.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/client_config.h"
#include "platform/controller.h"
#include "platform/credentials.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "tests/services/backend/backend_fixture.h"

namespace client::testing {

class ClientHarness : public backend::testing::BackendFixture {
  protected:
    void SetUp() override {
        BackendFixture::SetUp();
        config_.backendBaseUrl = origin_;
        config_.dictionaryUrl = origin_;
        config_.apiKey = backend::testing::kTestApiKey;
        engine_.provide<engine::SettingsStore>(&settings_);
        engine_.provide<engine::Credentials>(&credentials_);
        engine_.provide<engine::ClientConfig>(&config_);
        engine_.provide<engine::WebClient>(&web_);
        engine_.addPoller([this] { web_.poll(); });
        previousSink_ = engine::setLogSink([this](engine::LogLevel, std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        });
        engine_.registerScene("other", [](engine::Scene&) {});
    }

    void TearDown() override {
        engine::setLogSink(previousSink_);
        BackendFixture::TearDown();
    }

    // Opens a scene holding one object with a T on it, and returns the component.
    template <typename T>
    T& openScreenWith(std::function<void(T&)> screenData = {}) {
        T* component = nullptr;
        engine_.registerScene("screen", [&](engine::Scene& scene) {
            component = &scene.root().addChild("screen").add<T>();
            if (screenData) screenData(*component);
        });
        engine_.openScene("screen");
        return *component;
    }

    // Runs 1/60 s frames until `done` holds; false after 20 s of real time.
    bool runUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine_.frame(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<std::string> logLines() {
        std::lock_guard lock(logMutex_);
        return log_;
    }
    // The captured lines that start with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : logLines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    bool logged(const std::string& line) {
        auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    engine::ClientConfig config_;
    engine::SettingsStore settings_ = engine::SettingsStore::inMemory();
    engine::Credentials credentials_ = engine::Credentials::inMemory();
    std::mutex logMutex_;
    std::vector<std::string> log_;
    engine::LogSink previousSink_;
    engine::Engine engine_;  // last: its scene goes first, while everything above is alive
};

}  // namespace client::testing
