// Ranks among millions and concurrent writes, on SQLite and on PostgreSQL:
//   - bulk set-up of N players whose scores spread over N distinct values (plus a tie of
//     every player who never won), the rank index built in memory;
//   - the rank answer (own rank + the top 100) of random players: server time (Api::handle);
//   - with 64 concurrent clients over HTTP: answered writes per second (a round result
//     report and a collectables upload each), every one committed before its answer.
// Usage: bench_backend_rank_scale [players=10000000] [engines=sqlite,postgresql] [workdir=/tmp]
// The figure "on 2 cores": run under `taskset -c 0,1` (the PostgreSQL server it starts
// inherits the same two cores).
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "platform/web_client_curl.h"
#include "services/backend/api.h"
#include "services/backend/http_server.h"
#include "services/backend/postgres_store.h"
#include "services/backend/session_tokens.h"
#include "tests/support/postgres_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";
constexpr int kClients = 64;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void printStats(const char* what, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    std::printf("  %-40s n=%zu median=%.1f us p99=%.1f us max=%.1f us\n", what, micros.size(),
                at(0.5), at(0.99), micros.back());
}

void load(backend::SqlStore& store, long players) {
    constexpr long kChunk = 500000;
    auto start = Clock::now();
    for (long first = 0; first < players; first += kChunk) {
        std::vector<backend::Player> batch;
        for (long i = first; i < std::min(players, first + kChunk); ++i) {
            // 20% never won (score 0: one big tie); the others spread over ~N values.
            double score = i % 5 == 0 ? 0 : static_cast<double>((i * 7919) % players + 1);
            batch.push_back({"p" + std::to_string(i), "Player " + std::to_string(i), score, {}});
        }
        store.insertPlayers(batch);
    }
    std::printf("  set-up: %ld players in %.0f ms, %lld in the rank index\n", players,
                millisSince(start), store.rankedPlayers());
}

void rankAnswers(const backend::Api& api, long players) {
    std::mt19937_64 random(7);
    std::vector<double> rankOnly, withList;
    for (int i = 0; i < 5000; ++i) {
        std::string target = std::string(backend::kPlayersPath) + "getplayer-rank?id=p" +
                             std::to_string(random() % static_cast<unsigned long>(players)) +
                             "&score=0";
        auto start = Clock::now();
        auto response = api.handle({"POST", target, std::string(kKey), {}, {}});
        withList.push_back(millisSince(start) * 1000);
        if (response.status != 200)
            std::printf("  answer %d: %s\n", response.status, response.body.c_str());
    }
    printStats("rank answer (own rank + top 100), server", withList);
}

// Each client: its own player, session and keep-alive connection; a report then an upload,
// again and again, each waited for.
void concurrentWrites(backend::SqlStore& store, backend::SessionTokens& sessions,
                      const std::string& base) {
    std::vector<std::string> tokens;
    for (int c = 0; c < kClients; ++c)
        tokens.push_back(sessions.issue("p" + std::to_string(c * 3 + 1), 1).token);
    std::atomic<long> answered{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            engine::CurlWebClient web;
            std::string id = "p" + std::to_string(c * 3 + 1);
            engine::WebHeaders headers{{"api-key", kKey},
                                       {backend::kSessionTokenHeader, tokens[size_t(c)]}};
            for (long n = 0; !stop; ++n) {
                std::string url = n % 2 ? account::collectablesUploadUrl(
                                              base, {id, "1,0,0,0,0,0,0,0,0,0,", "1", "0", "0",
                                                     std::to_string(n), "1", "9", "4"})
                                        : base + "getplayer-rank?id=" + id + "&score=" +
                                              std::to_string(n % 4 == 0 ? 101 : 150 + n % 40);
                std::optional<engine::WebResponse> result;
                web.post(url, headers, "POST", [&](engine::WebResponse r) { result = r; });
                // The client's transfers run on its own thread; poll() only hands over
                // what arrived, so spinning on it would take the server's cores.
                while (!result) {
                    web.poll();
                    if (!result) std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                (result->ok ? answered : failed)++;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
    long before = answered;
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long during = answered - before;
    double seconds = millisSince(start) / 1000;
    stop = true;
    for (auto& client : clients) client.join();
    std::printf(
        "  %d clients, writes (report + rank, collectables): %.0f answered per second"
        " (%ld failed)\n",
        kClients, during / seconds, failed.load());
    (void)store;
}

void run(const std::string& engine, const std::string& db, long players) {
    std::printf("%s\n", engine.c_str());
    auto store = backend::openStore(db, kClients);
    load(*store, players);
    backend::SessionTokens sessions(*store, 3600);
    backend::Api api(*store, nullptr, kKey, 100,
                     backend::AccountAccess{nullptr, &sessions, [] { return 2LL; }});
    rankAnswers(api, players);
    backend::HttpServer server({"127.0.0.1", 0, kClients, {}, {}},
                               [&api](const backend::ApiRequest& r) { return api.handle(r); });
    server.start();
    concurrentWrites(*store, sessions,
                     "http://127.0.0.1:" + std::to_string(server.port()) + backend::kPlayersPath);
    server.stop();
}

}  // namespace

int main(int argc, char** argv) {
    long players = argc > 1 ? std::atol(argv[1]) : 10000000;
    std::string engines = argc > 2 ? argv[2] : "sqlite,postgresql";
    std::filesystem::path work = argc > 3 ? argv[3] : "/tmp";
    spdlog::set_level(spdlog::level::warn);
    if (engines.find("sqlite") != std::string::npos) {
        auto path = work / ("kuzo-rank-" + std::to_string(getpid()) + ".sqlite");
        run("SQLite", path.string(), players);
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path.string() + suffix, ignored);
    }
    if (engines.find("postgresql") != std::string::npos) {
        kuzo::testing::PostgresCluster cluster(getenv("KUZO_BENCH_NO_FSYNC") ==
                                               nullptr);  // fsync on: commits as in production
        run("PostgreSQL (fsync on)", cluster.freshDatabase(), players);
    }
    return 0;
}
