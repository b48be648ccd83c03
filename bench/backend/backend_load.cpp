// Load figures of kuzo-backend on this machine, all on loopback, bounded in count:
//   dictionary load time and resident memory; bulk set-up of N players; the rank answer
//   with N players (server time and round trip); collectables uploads over one keep-alive
//   connection; dictionary answers (server time and round trip).
// Usage: bench_backend_load [players=1000000] [workdir=/tmp]
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "platform/web_client_curl.h"
#include "services/backend/api.h"
#include "services/backend/gcide.h"
#include "services/backend/http_server.h"
#include "services/backend/sqlite_store.h"

namespace {

using Clock = std::chrono::steady_clock;
// The key the Api is built with, and the one both kinds of measurement send, so they pass the same
// check.
constexpr const char* kKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";

// The second number in statm counts resident pages: 25600 pages of 4096 bytes are 100 MiB. If the
// file cannot be read the result is 0.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Samples in microseconds. print() sorts them in place, so their call order is lost, and it needs
// at least one sample.
struct Stats {
    std::vector<double> micros;
    void print(const char* what) {
        std::sort(micros.begin(), micros.end());
        // Takes the sample at the truncated position, without interpolation: of 200 samples, q =
        // 0.99 gives 0.99 * 199 = 197.01, so index 197, the third largest.
        auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
        double total = 0;
        for (double m : micros) total += m;
        std::printf("%-44s n=%zu median=%.1f us p99=%.1f us max=%.1f us mean=%.1f us\n", what,
                    micros.size(), at(0.5), at(0.99), micros.back(), total / micros.size());
    }
};

// Times Api::handle alone: the server's own work without the network.
Stats serverTime(const backend::Api& api, const std::vector<std::string>& targets) {
    Stats stats;
    for (const std::string& target : targets) {
        auto start = Clock::now();
        // Building the request, with its copies of the target and the key, falls inside the timed
        // span. It carries no session token.
        auto response = api.handle({"POST", target, std::string(kKey), {}, {}});
        stats.micros.push_back(millisSince(start) * 1000);
        // Statuses below 500 are not printed, yet they count as samples like any other.
        if (response.status >= 500) std::printf("error answer: %s\n", response.body.c_str());
    }
    return stats;
}

// Sequential calls through the game's curl client (one reused keep-alive connection);
// `sessions` (when given) holds the session token of each call, as the game sends it.
Stats roundTrips(engine::CurlWebClient& web, const std::vector<std::string>& urls,
                 const std::vector<std::string>& sessions = {}) {
    Stats stats;
    for (size_t i = 0; i < urls.size(); ++i) {
        const std::string& url = urls[i];
        engine::WebHeaders headers{{"api-key", kKey}};
        // Tokens are matched to calls by index; calls past the end of the list go without one.
        if (i < sessions.size()) headers.emplace_back(backend::kSessionTokenHeader, sessions[i]);
        std::optional<engine::WebResponse> result;
        auto start = Clock::now();
        // The callback writes to a local of this loop pass, so the wait below must not be left
        // before the answer has arrived.
        web.post(url, headers, "POST", [&](engine::WebResponse r) { result = r; });
        while (!result) {
            web.poll();
            // Yields instead of sleeping, since a sleep would add its own granularity to round
            // trips counted in microseconds.
            if (!result) std::this_thread::yield();
        }
        stats.micros.push_back(millisSince(start) * 1000);
        if (!result->ok) std::printf("failed: %s\n", result->error.c_str());
    }
    return stats;
}

}  // namespace

int main(int argc, char** argv) {
    // The requests further down name p12345 and players up to p2587 (199 * 13), so at least 12346
    // players are needed for all of them to be in the table.
    long players = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::filesystem::path work = argc > 2 ? argv[2] : "/tmp";
    spdlog::set_level(spdlog::level::warn);
    // The process id keeps two runs in the same directory from sharing a database.
    auto dbPath = work / ("kuzo-bench-" + std::to_string(getpid()) + ".sqlite");

    double before = residentMiB();
    auto start = Clock::now();
    auto dictionary = backend::Dictionary::load("/usr/share/wordnet");
    std::printf("dictionary load: %.0f ms, %zu lemmas, resident +%.1f MiB (process %.1f MiB)\n",
                millisSince(start), dictionary.lemmaCount(), residentMiB() - before, residentMiB());
    // A new baseline, so that the second figure leaves out what the first dictionary took.
    before = residentMiB();
    start = Clock::now();
    auto gcide = std::make_shared<const backend::Gcide>(backend::Gcide::load("/usr/share/dictd"));
    dictionary.setSecondSource(gcide);
    std::printf("GCIDE load: %.0f ms, %zu words, resident +%.1f MiB (process %.1f MiB)\n",
                millisSince(start), gcide->wordCount(), residentMiB() - before, residentMiB());

    backend::SqliteStore store(dbPath.string());
    {
        // The batch lives in this block alone, so its memory is released before the requests are
        // measured.
        std::vector<backend::Player> batch;
        batch.reserve(static_cast<size_t>(players));
        // Overall scores are sums of points won: spread over 20,000 distinct values up to
        // 20,000, and 30% of the players at 0 (registered, never won a round): one big tie.
        for (long i = 0; i < players; ++i) {
            // Player 12 gets 0 since 12 % 10 is 2; player 13 gets 13 * 7919 % 20000 + 1 = 2948.
            // The + 1 keeps a winner out of the tie at 0, and as 7919 shares no factor with 20000,
            // neighbouring players land far apart.
            double score = i % 10 < 3 ? 0 : static_cast<double>((i * 7919) % 20000 + 1);
            batch.push_back(
                {"p" + std::to_string(i), "Player " + std::to_string(i), score, std::nullopt});
        }
        // Started after the batch is built, so the figure covers the insertion and not the making
        // of the strings.
        start = Clock::now();
        store.insertPlayers(batch);
        std::printf("set-up: %ld players in one transaction: %.0f ms\n", players,
                    millisSince(start));
    }
    // Score 0, reached last: ranked last, behind the whole tie, the worst case for a count.
    store.registerPlayer("me", "Me");

    // Writes carry session tokens, as the game's do: each written player gets one.
    backend::SessionTokens sessions(store, 3600);
    // Forms the id just as the set-up did, so the token belongs to a player in the table.
    auto sessionOf = [&](long player) {
        return sessions.issue("p" + std::to_string(player), 0).token;
    };
    backend::Api api(store, &dictionary, kKey, 100,
                     backend::AccountAccess{nullptr, &sessions, [] { return 1LL; }});
    // Port 0 lets the system pick a free one, hence the address is put together after start(). The
    // handler refers to the same api object that serverTime() calls directly, so the two figures
    // differ by the HTTP path. The server is declared after the api and is therefore destroyed
    // before it.
    backend::HttpServer server({"127.0.0.1", 0, 4, {}, {}},
                               [&api](const backend::ApiRequest& r) { return api.handle(r); });
    server.start();
    std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    std::string base = origin + backend::kPlayersPath;
    engine::CurlWebClient web;

    // Api::handle takes the path alone, while the curl client needs the full URL, so each question
    // is prepared in both forms.
    std::vector<std::string> rankTargets(
        200, std::string(backend::kPlayersPath) + "getplayer-rank?id=me&score=0");
    serverTime(api, rankTargets).print("rank answer, server time");
    std::vector<std::string> rankUrls(200, base + "getplayer-rank?id=me&score=0");
    roundTrips(web, rankUrls).print("rank answer, round trip");
    // p12345 was set up with 12345 * 7919 % 20000 + 1 = 56 points, which puts it ahead of the tie
    // at 0 that "me" stands behind.
    std::vector<std::string> middleTargets(
        200, std::string(backend::kPlayersPath) + "getplayer-rank?id=p12345&score=0");
    serverTime(api, middleTargets).print("rank answer (mid-table player), server time");
    // A round result: the write (durable) and the rank answer after it.
    std::vector<std::string> reportUrls, reportSessions;
    // Steps of 13 give 200 different players, p0 to p2587, with scores from 102 to 201. The tokens
    // are issued here, outside the timed calls.
    for (int i = 0; i < 200; ++i) {
        reportUrls.push_back(base + "getplayer-rank?id=p" + std::to_string(i * 13) +
                             "&score=" + std::to_string(102 + i % 100));
        reportSessions.push_back(sessionOf(i * 13));
    }
    roundTrips(web, reportUrls, reportSessions).print("round result report + rank, round trip");

    std::vector<std::string> uploads, uploadSessions;
    for (int i = 0; i < 500; ++i) {
        uploadSessions.push_back(sessionOf(i));
        // The fields are filled by position, so their order must follow the struct's. Apart from
        // the id, just the sixth value changes from one upload to the next.
        account::CollectablesRecord record{"p" + std::to_string(i),
                                           "1,0,0,0,0,0,0,0,0,0,",
                                           "1",
                                           "0",
                                           "0",
                                           std::to_string(i),
                                           "1",
                                           "9",
                                           "4"};
        uploads.push_back(account::collectablesUploadUrl(base, record));
    }
    // Throughput comes from the wall time of the whole run, not from the samples: 500 uploads in
    // 250 ms would be 2000 per second.
    start = Clock::now();
    auto uploadStats = roundTrips(web, uploads, uploadSessions);
    double uploadMillis = millisSince(start);
    uploadStats.print("collectables upload, keep-alive round trip");
    std::printf("collectables upload throughput (sequential, durable): %.0f per second\n",
                uploads.size() * 1000.0 / uploadMillis);

    const char* words[] = {"CAT",      "GEESE", "RUNNING", "XQZ",
                           "HAPPIEST", "TOOLS", "WALKED",  "QUICKLY"};
    std::vector<std::string> wordTargets, wordUrls;
    // Cycling through 8 words asks each one 250 times in 2000 calls. The first 500 also go over
    // HTTP, which is 62 or 63 times a word.
    for (int i = 0; i < 2000; ++i) {
        std::string query = std::string("?word=") + words[i % 8];
        wordTargets.push_back(std::string(backend::kFindWordPath) + query);
        if (i < 500) wordUrls.push_back(origin + backend::kFindWordPath + query);
    }
    serverTime(api, wordTargets).print("dictionary answer, server time");
    // Here the repeats of a word come in a row, 500 at a time, unlike the rotation above.
    std::vector<std::string> gcideTargets;
    for (const char* word : {"THE", "AND", "YOU", "SHE"})
        for (int i = 0; i < 500; ++i)
            gcideTargets.push_back(std::string(backend::kFindWordPath) + "?word=" + word);
    serverTime(api, gcideTargets).print("dictionary answer of a GCIDE-only word, server time");
    roundTrips(web, wordUrls).print("dictionary answer, round trip");

    // Stopped before the database files go, so that no request is still being served from them.
    server.stop();
    std::error_code ignored;
    // The empty suffix is the database itself, the others are SQLite's write-ahead log and its
    // shared-memory index. With the error_code overload a file that is not there raises no
    // exception.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(dbPath.string() + suffix, ignored);
    return 0;
}
