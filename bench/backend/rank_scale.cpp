// Ranks among millions and concurrent writes, on SQLite and on PostgreSQL:
//   - bulk set-up of N players whose scores spread over N distinct values (plus a tie of
//     every player who never won), the rank index built in memory;
//   - the rank answer (own rank + the top 100) of random players, at first sight and when
//     asked again: server time (Api::handle), with the machine's load average;
//   - with 64 concurrent clients over HTTP: answered writes per second (a round result
//     report and a collectables upload each), every one committed before its answer.
// Usage: bench_backend_rank_scale [players=10000000] [engines=sqlite,postgresql] [workdir=/tmp]
//          [--server-cores LIST] [--db-cores LIST] [--client-cores LIST]
// LIST is a CPU list such as 5-6 or 7,8: the backend's threads (store, HTTP), the PostgreSQL
// server it starts and the load clients each run on their own cores, e.g. the backend on
// 2 cores: --server-cores 5-6 --db-cores 7-10 --client-cores 11-14.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "services/backend/api.h"
#include "services/backend/http_server.h"
#include "services/backend/postgres_store.h"
#include "services/backend/session_tokens.h"
#include "tests/support/postgres_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";
constexpr int kClients = 64;

struct Cores {
    std::string server, db, clients;  // empty: as started
};

// Pins the calling thread (and so the threads and processes it starts from now on).
void pinTo(const std::string& list) {
    if (list.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t at = 0;
    while (at < list.size()) {
        size_t comma = list.find(',', at);
        std::string part =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t dash = part.find('-');
        int first = std::atoi(part.c_str());
        int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
        std::printf("  cannot pin to cores %s\n", list.c_str());
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
    constexpr int kAsked = 5000;
    std::mt19937_64 random(7);
    std::vector<std::string> targets;
    for (int i = 0; i < kAsked; ++i)
        targets.push_back(std::string(backend::kPlayersPath) + "getplayer-rank?id=p" +
                          std::to_string(random() % static_cast<unsigned long>(players)) +
                          "&score=0");
    auto measure = [&](const char* what) {
        std::vector<double> withList, cpu;
        for (const std::string& target : targets) {
            auto start = Clock::now();
            double cpuStart = threadCpuSeconds();
            auto response = api.handle({"POST", target, std::string(kKey), {}, {}});
            withList.push_back(millisSince(start) * 1000);
            cpu.push_back((threadCpuSeconds() - cpuStart) * 1e6);
            if (response.status != 200)
                std::printf("  answer %d: %s\n", response.status, response.body.c_str());
        }
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        printStats(what, withList);
        std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        // The backend's own part of it, without the database server's and without the time
        // other programs on the same cores took from it.
        printStats("  of which the backend's CPU", cpu);
    };
    // A player asks for the rank list after a match, whose reports this backend has just
    // seen, or again later: the second pass asks the same players in another order.
    measure("rank answer, first sight (own + top 100)");
    std::shuffle(targets.begin(), targets.end(), random);
    measure("rank answer, seen before (own + top 100)");
}

// One keep-alive HTTP/1.1 connection, each call sent and its answer read in the calling
// thread: no client thread of its own to wake, so on a loaded machine the figure is the
// server's and not the scheduler's.
class BlockingHttp {
  public:
    explicit BlockingHttp(unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~BlockingHttp() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The answer's status, 0 when the connection failed.
    int post(const std::string& target, const std::string& headers) {
        if (fd_ < 0) return 0;
        std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                              "Content-Length: 4\r\n\r\nPOST";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            return 0;
        for (;;) {
            size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                size_t field = buffer_.find("Content-Length: ");
                if (field == std::string::npos) field = buffer_.find("content-length: ");
                if (field != std::string::npos && field < end)
                    length = std::strtoul(buffer_.c_str() + field + 16, nullptr, 10);
                if (buffer_.size() >= end + 4 + length) {
                    int status = std::atoi(buffer_.c_str() + 9);
                    buffer_.erase(0, end + 4 + length);
                    return status;
                }
            }
            char chunk[8192];
            ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) return 0;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

  private:
    int fd_ = -1;
    std::string buffer_;
};

// Each client: its own player, session and keep-alive connection; a report then an upload,
// again and again, each waited for.
void concurrentWrites(backend::SessionTokens& sessions, unsigned short port, const std::string& url,
                      const Cores& cores) {
    pinTo(cores.clients);
    std::vector<std::string> tokens;
    for (int c = 0; c < kClients; ++c)
        tokens.push_back(sessions.issue("p" + std::to_string(c * 3 + 1), 1).token);
    std::atomic<long> answered{0}, failed{0};
    std::atomic<bool> stop{false}, measuring{false};
    std::mutex latencyMutex;
    std::vector<double> latencies;
    double clientCpu = 0;
    std::string prefix = "http://127.0.0.1:" + std::to_string(port);
    std::string base = prefix.size() < url.size() ? url.substr(prefix.size()) : url;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            BlockingHttp http(port);
            std::string id = "p" + std::to_string(c * 3 + 1);
            std::string headers = std::string("api-key: ") + kKey + "\r\n" +
                                  backend::kSessionTokenHeader + ": " + tokens[size_t(c)] + "\r\n";
            std::vector<double> micros;
            double cpuAtStart = -1;
            for (long n = 0; !stop; ++n) {
                if (measuring && cpuAtStart < 0) cpuAtStart = threadCpuSeconds();
                std::string url = n % 2 ? account::collectablesUploadUrl(
                                              base, {id, "1,0,0,0,0,0,0,0,0,0,", "1", "0", "0",
                                                     std::to_string(n), "1", "9", "4"})
                                        : base + "getplayer-rank?id=" + id + "&score=" +
                                              std::to_string(n % 4 == 0 ? 101 : 150 + n % 40);
                auto sent = Clock::now();
                bool ok = http.post(url, headers) == 200;
                if (measuring) micros.push_back(millisSince(sent) * 1000);
                (ok ? answered : failed)++;
            }
            std::lock_guard lock(latencyMutex);
            if (cpuAtStart >= 0) clientCpu += threadCpuSeconds() - cpuAtStart;
            latencies.insert(latencies.end(), micros.begin(), micros.end());
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
    long before = answered;
    double cpuBefore = processCpuSeconds();
    measuring = true;
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long during = answered - before;
    double seconds = millisSince(start) / 1000;
    stop = true;
    double cpuDuring = processCpuSeconds() - cpuBefore;
    for (auto& client : clients) client.join();
    std::printf(
        "  %d clients, writes (report + rank, collectables): %.0f answered per second"
        " (%ld failed)\n",
        kClients, during / seconds, failed.load());
    printStats("write, round trip", latencies);
    // The backend's own work, whatever else the machine is running: the process's CPU time
    // less the clients' (their last calls after the window are counted as the clients').
    double serverCpuPerWrite = (cpuDuring - clientCpu) / static_cast<double>(during);
    std::printf("  backend CPU per answered write: %.0f us (2 cores: %.0f writes per second)\n",
                serverCpuPerWrite * 1e6, 2 / serverCpuPerWrite);
}

void run(const std::string& engine, const std::string& db, long players, const Cores& cores) {
    std::printf("%s\n", engine.c_str());
    pinTo(cores.server);
    auto store = backend::openStore(db, kClients);
    load(*store, players);
    // As a database that has been running is: vacuumed and analysed, not busy doing so.
    if (store->engine() == backend::SqlEngine::postgresql) store->query("VACUUM ANALYZE players");
    backend::SessionTokens sessions(*store, 3600);
    backend::Api api(*store, nullptr, kKey, 100,
                     backend::AccountAccess{nullptr, &sessions, [] { return 2LL; }});
    rankAnswers(api, players);
    backend::HttpServer server({"127.0.0.1", 0, kClients, {}, {}},
                               [&api](const backend::ApiRequest& r) { return api.handle(r); });
    server.start();
    concurrentWrites(sessions, server.port(),
                     "http://127.0.0.1:" + std::to_string(server.port()) + backend::kPlayersPath,
                     cores);
    server.stop();
}

}  // namespace

constexpr const char* kUsage =
    "usage: bench_backend_rank_scale [players=10000000] [engines=sqlite,postgresql]"
    " [workdir=/tmp]\n"
    "         [--server-cores LIST] [--db-cores LIST] [--client-cores LIST]\n"
    "engines: sqlite, postgresql or both joined by a comma. LIST: CPUs such as 5-6 or 7,8.\n"
    "KUZO_BENCH_NO_FSYNC=1 starts PostgreSQL with fsync off.\n";

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    Cores cores;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string* list = arg == "--server-cores"   ? &cores.server
                            : arg == "--db-cores"     ? &cores.db
                            : arg == "--client-cores" ? &cores.clients
                                                      : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (list && i + 1 < argc)
            *list = argv[++i];
        else
            positional.push_back(arg);
    }
    long players = positional.size() > 0 ? std::atol(positional[0].c_str()) : 10000000;
    std::string engines = positional.size() > 1 ? positional[1] : "sqlite,postgresql";
    bool knownEngines = engines.find("sqlite") != std::string::npos ||
                        engines.find("postgresql") != std::string::npos;
    if (players < kClients * 3 || positional.size() > 3 || !knownEngines) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::filesystem::path work = positional.size() > 2 ? positional[2] : "/tmp";
    spdlog::set_level(spdlog::level::warn);
    pinTo(cores.db);
    if (engines.find("sqlite") != std::string::npos) {
        auto path = work / ("kuzo-rank-" + std::to_string(getpid()) + ".sqlite");
        run("SQLite", path.string(), players, cores);
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path.string() + suffix, ignored);
    }
    if (engines.find("postgresql") != std::string::npos) {
        pinTo(cores.db);
        kuzo::testing::PostgresCluster cluster(getenv("KUZO_BENCH_NO_FSYNC") ==
                                               nullptr);  // fsync on: commits as in production
        run("PostgreSQL (fsync on)", cluster.freshDatabase(), players, cores);
    }
    return 0;
}
