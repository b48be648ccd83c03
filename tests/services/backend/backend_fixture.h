// A real kuzo-backend in the test process: SQLite file in a fresh temporary directory,
// the HTTP server on a free 127.0.0.1 port, and a curl WebClient to talk to it.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/web_client_curl.h"
#include "services/backend/api.h"
#include "services/backend/dictionary.h"
#include "services/backend/http_server.h"
#include "services/backend/postgres_store.h"
#include "services/backend/sqlite_store.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/test_identity.h"

namespace backend::testing {

inline constexpr const char* kTestApiKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";
inline constexpr const char* kTestIssuer = "https://id.test.invalid";
inline constexpr const char* kTestClientId = "kuzo-test-client";
inline constexpr const char* kTestProvider = "test";
inline constexpr const char* kInvitePrefix = "https://kuzo.test/?invite/";

// One provider key per test process: generating RSA keys is the slow part.
inline const kuzo::testing::TestIdentity& testIdentity() {
    static const kuzo::testing::TestIdentity identity;
    return identity;
}

// The trusted test provider, its documents served from memory.
inline std::unique_ptr<IdentityCheck> makeTestIdentityCheck() {
    return std::make_unique<IdentityCheck>(
        std::vector<TrustedProvider>{{kTestProvider, kTestIssuer, kTestClientId}},
        [](const std::string& url) -> std::optional<std::string> {
            if (url == std::string(kTestIssuer) + idtoken::kDiscoveryPath)
                return kuzo::testing::TestIdentity::discovery(kTestIssuer, kTestIssuer);
            if (url == std::string(kTestIssuer) + "/jwks") return testIdentity().keySet();
            return std::nullopt;
        });
}

inline long long secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An ID token of the test provider for an account "test:<subject>".
inline std::string idTokenFor(const std::string& subject) {
    return testIdentity().sign(
        kuzo::testing::TestIdentity::claims(kTestIssuer, kTestClientId, subject, secondsNow()));
}

// The WordNet of the tests (tests/data/wordnet): the words they look up with what their
// lookups touch, cut out of the real files, so that each test process loads it in
// milliseconds. Loaded once per process, only by tests that ask for a dictionary.
inline const Dictionary& wordnet() {
    static const Dictionary dictionary = Dictionary::load(KUZO_TEST_WORDNET_DIR);
    return dictionary;
}

// The real WordNet files, for the one test that holds the loader to them.
inline const Dictionary& realWordnet() {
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
                                       std::optional<std::string> apiKey = kTestApiKey,
                                       engine::WebHeaders headers = {}) {
    std::optional<engine::WebResponse> result;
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

// A fresh store on either engine: a SQLite file in `directory`, or a new database in the
// process's throwaway PostgreSQL cluster.
inline std::unique_ptr<SqlStore> openTestStore(SqlEngine engine,
                                               const std::filesystem::path& directory) {
    if (engine == SqlEngine::postgresql)
        return std::make_unique<PostgresStore>(
            kuzo::testing::PostgresCluster::shared().freshDatabase(), 4);
    return std::make_unique<SqliteStore>((directory / "players.sqlite").string());
}

// For INSTANTIATE_TEST_SUITE_P(Engines, Suite, bothEngines(), engineName).
inline auto bothEngines() {
    return ::testing::Values(SqlEngine::sqlite, SqlEngine::postgresql);
}
inline std::string engineName(const ::testing::TestParamInfo<SqlEngine>& info) {
    return info.param == SqlEngine::sqlite ? "SQLite" : "PostgreSQL";
}

class BackendFixture : public ::testing::Test {
  protected:
    // Tests of the dictionary override this to load WordNet, the tests' own or the real one.
    virtual bool wantsDictionary() const { return false; }
    virtual bool wantsRealWordnet() const { return false; }
    // The identity providers the server trusts: the in-memory test provider, unless a test
    // brings its own.
    virtual std::unique_ptr<IdentityCheck> makeIdentities() const {
        return makeTestIdentityCheck();
    }
    virtual SqlEngine storeEngine() const { return SqlEngine::sqlite; }

    void SetUp() override {
        // spdlog makes its default logger on first use, inside its own (uninstrumented)
        // library: made here, before the server's threads start, those threads see it made.
        spdlog::default_logger();
        directory_ = freshDirectory("backend");
        store_ = openTestStore(storeEngine(), directory_);
        identities_ = makeIdentities();
        sessions_ = std::make_unique<SessionTokens>(*store_, kSessionSeconds, kRenewalSeconds);
        server_ = std::make_unique<HttpServer>(
            HttpServerOptions{"127.0.0.1", 0, 2, {}, {}, {}},
            [this](const ApiRequest& request) { return api_->handle(request); });
        origin_ = "http://127.0.0.1:" + std::to_string(server_->port());
        links_ = std::make_unique<ShortLinks>(*store_, ShortLinkSettings{origin_, kInvitePrefix});
        api_ = std::make_unique<Api>(
            *store_,
            !wantsDictionary()   ? nullptr
            : wantsRealWordnet() ? &realWordnet()
                                 : &wordnet(),
            kTestApiKey, 100,
            AccountAccess{identities_.get(), sessions_.get(), [this] { return serverNow(); }},
            links_.get());
        server_->start();
        baseUrl_ = origin_ + kPlayersPath;
    }

    void TearDown() override {
        server_.reset();
        api_.reset();
        links_.reset();
        sessions_.reset();
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // Writes carry the session token of sessionFor(player) when one was made.
    engine::WebResponse call(const std::string& url,
                             std::optional<std::string> apiKey = kTestApiKey,
                             engine::WebHeaders headers = {}) {
        return postAndWait(web_, url, apiKey, std::move(headers));
    }
    engine::WebResponse callAs(const std::string& player, const std::string& url) {
        return call(url, kTestApiKey, {{kSessionTokenHeader, sessionFor(player)}});
    }

    // Registers a player straight in the store and opens a session for it, for tests about
    // what comes after the sign-in.
    const std::string& registerDirectly(const std::string& id, const std::string& name) {
        store_->registerPlayer(id, name);
        return openSession(id);
    }
    const std::string& openSession(const std::string& id) {
        return sessionTokens_[id] = sessions_->issue(id, secondsNow()).token;
    }
    std::string sessionFor(const std::string& player) const {
        auto found = sessionTokens_.find(player);
        return found == sessionTokens_.end() ? std::string() : found->second;
    }

    // The server's clock: the system's, moved on by a test (sessions ending, say).
    static constexpr long long kSessionSeconds = 3600;
    static constexpr long long kRenewalSeconds = 30 * 24 * 3600;
    long long serverNow() const { return secondsNow() + clockShift_; }
    void advanceServerClock(long long seconds) { clockShift_ += seconds; }
    std::atomic<long long> clockShift_{0};

    std::filesystem::path directory_;
    std::unique_ptr<SqlStore> store_;
    std::unique_ptr<IdentityCheck> identities_;
    std::unique_ptr<SessionTokens> sessions_;
    std::unique_ptr<ShortLinks> links_;
    std::unique_ptr<Api> api_;
    std::map<std::string, std::string> sessionTokens_;
    std::unique_ptr<HttpServer> server_;
    std::string origin_;
    std::string baseUrl_;  // the players API base address, ending in "/"
    engine::CurlWebClient web_;
};

// The same cases on SQLite and on PostgreSQL.
class BackendOnBothEngines : public BackendFixture,
                             public ::testing::WithParamInterface<SqlEngine> {
  protected:
    SqlEngine storeEngine() const override { return GetParam(); }
};

}  // namespace backend::testing
