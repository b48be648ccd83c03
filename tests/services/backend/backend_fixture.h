// A real kuzo-backend in the test process: SQLite file in a fresh temporary directory,
// the HTTP server on a free 127.0.0.1 port, and a curl WebClient to talk to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/web_client_curl.h"
#include "services/backend/api.h"
#include "services/backend/dictionary.h"
#include "services/backend/http_server.h"
#include "services/backend/sqlite_store.h"

namespace backend::testing {

inline constexpr const char* kTestApiKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";

// The real WordNet files, loaded once per test process (only by tests that ask for it).
inline const Dictionary& wordnet() {
    static const Dictionary dictionary = Dictionary::load("/usr/share/wordnet");
    return dictionary;
}

inline std::filesystem::path freshDirectory(const std::string& tag) {
    auto base = std::filesystem::temp_directory_path() /
                ("kuzo-" + tag + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(base);
    return base;
}

// Sends one call and polls the client until its answer is in (bounded: 20 s).
inline engine::WebResponse postAndWait(engine::WebClient& client, const std::string& url,
                                       std::optional<std::string> apiKey = kTestApiKey) {
    std::optional<engine::WebResponse> result;
    engine::WebHeaders headers;
    if (apiKey) headers.emplace_back("api-key", *apiKey);
    client.post(url, headers, "POST", [&](engine::WebResponse response) { result = response; });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!result && std::chrono::steady_clock::now() < deadline) {
        client.poll();
        if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!result) {
        ADD_FAILURE() << "no answer for " << url;
        return {};
    }
    return *result;
}

class BackendFixture : public ::testing::Test {
  protected:
    // Tests of the dictionary override this to load WordNet.
    virtual bool wantsDictionary() const { return false; }

    void SetUp() override {
        directory_ = freshDirectory("backend");
        store_ = std::make_unique<SqliteStore>((directory_ / "players.sqlite").string());
        api_ = std::make_unique<Api>(*store_, wantsDictionary() ? &wordnet() : nullptr, kTestApiKey,
                                     100);
        server_ = std::make_unique<HttpServer>(
            HttpServerOptions{"127.0.0.1", 0, 2, {}, {}, {}},
            [api = api_.get()](const ApiRequest& request) { return api->handle(request); });
        server_->start();
        origin_ = "http://127.0.0.1:" + std::to_string(server_->port());
        baseUrl_ = origin_ + kPlayersPath;
    }

    void TearDown() override {
        server_.reset();
        api_.reset();
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    engine::WebResponse call(const std::string& url,
                             std::optional<std::string> apiKey = kTestApiKey) {
        return postAndWait(web_, url, apiKey);
    }

    std::filesystem::path directory_;
    std::unique_ptr<SqliteStore> store_;
    std::unique_ptr<Api> api_;
    std::unique_ptr<HttpServer> server_;
    std::string origin_;
    std::string baseUrl_;  // the players API base address, ending in "/"
    engine::CurlWebClient web_;
};

}  // namespace backend::testing
