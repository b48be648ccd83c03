// What clients that send a request one byte a second cost the clients that do not:
// kuzo-backend runs as its own process pinned to one core; this process measures the round
// trip of ordinary requests (a profile lookup over a kept-alive connection) first alone,
// then beside the slow clients, and the server's CPU time in each phase.
// Usage: bench_backend_slow_clients [slow=2000] [requests=16000] [threads=4] [mode=spread|burst]
//                                   [connections=1]
//   16000 requests take about 40 s: longer than the server's 30 s limit on a request, so the
//   slow clients are cut off and connect again during the measurement.
//   spread: the slow clients' bytes arrive evenly over each second; burst: all at once.
//   connections: measuring clients at once, each sending its requests with a 2 ms gap.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/open_files.h"
#include "services/backend/sqlite_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";

std::string profileRequest() {
    return std::string("POST /kuzogame/web/v1/players/getplayer-info?id=p1 HTTP/1.1\r\n") +
           "Host: 127.0.0.1\r\napi-key: " + kKey +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 4\r\n\r\nPOST";
}

int connectTo(unsigned short port, bool blocking) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!blocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

struct Server {
    pid_t pid = -1;
    unsigned short port = 0;
};

// kuzo-backend on CPU `cpu` alone.
Server startServer(const std::string& db, int cpu, int threads) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    Server server;
    server.pid = fork();
    if (server.pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // Settings through the environment, which every version of the server reads.
        setenv("KUZO_API_KEY", kKey, 1);
        setenv("KUZO_HOST", "127.0.0.1", 1);
        setenv("KUZO_PORT", "0", 1);
        setenv("KUZO_DB", db.c_str(), 1);
        setenv("KUZO_WORDNET_DIR", "", 1);
        setenv("KUZO_GCIDE_DIR", "", 1);
        setenv("KUZO_LOG_LEVEL", "warn", 1);
        setenv("KUZO_THREADS", std::to_string(threads).c_str(), 1);
        // KUZO_BENCH_BACKEND names another build of the server to compare with.
        const char* binary = std::getenv("KUZO_BENCH_BACKEND");
        if (!binary) binary = KUZO_BACKEND_BINARY;
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[256];
    if (out && std::fgets(line, sizeof line, out)) {
        std::string first = line;
        server.port = static_cast<unsigned short>(std::atoi(first.c_str() + first.rfind(':') + 1));
    }
    if (out) std::fclose(out);
    return server;
}

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t at = end + 2;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Sequential requests with a short gap, each timed from the first byte sent to the last
// byte of the answer.
std::vector<double> measure(unsigned short port, int count) {
    std::vector<double> millis;
    int fd = connectTo(port, true);
    if (fd < 0) return millis;
    std::string request = profileRequest();
    char buffer[4096];
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            break;
        std::string answer;
        size_t needed = std::string::npos;
        while (answer.size() < needed) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(fd);
                return millis;
            }
            answer.append(buffer, static_cast<size_t>(got));
            size_t end = answer.find("\r\n\r\n");
            size_t length = answer.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos)
                needed = end + 4 + std::stoul(answer.substr(length + 16));
        }
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    return millis;
}

void report(const char* phase, std::vector<double> millis, double cpu, double wall) {
    if (millis.empty()) {
        std::printf("%-28s no answers\n", phase);
        return;
    }
    std::sort(millis.begin(), millis.end());
    auto at = [&](double q) { return millis[static_cast<size_t>(q * (millis.size() - 1))]; };
    std::printf("%-28s n=%zu p50=%.2f ms p90=%.2f ms p99=%.2f ms max=%.2f ms  server CPU %.0f%%\n",
                phase, millis.size(), at(0.5), at(0.9), at(0.99), millis.back(),
                100.0 * cpu / wall);
}

// Slow clients: each sends the bytes of a request one a second; a client the server
// closes (its time limit) connects again and starts over.
class SlowClients {
  public:
    SlowClients(unsigned short port, int count, bool burst) : port_(port), burst_(burst) {
        for (int i = 0; i < count; ++i) clients_.push_back({connectTo(port, false), 0});
        thread_ = std::thread([this] { run(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (auto& client : clients_)
            if (client.fd >= 0) ::close(client.fd);
    }
    long reconnects() const { return reconnects_; }

  private:
    struct Client {
        int fd;
        size_t sent;
    };
    void sendOne(Client& client) {
        char sink[4096];
        while (client.fd >= 0) {
            ssize_t got = ::recv(client.fd, sink, sizeof sink, 0);
            if (got > 0) continue;
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(client.fd);
                client.fd = -1;
            }
            break;
        }
        if (client.fd < 0) {
            client = {connectTo(port_, false), 0};
            ++reconnects_;
        }
        if (client.fd < 0) return;
        char byte = request_[client.sent % request_.size()];
        if (::send(client.fd, &byte, 1, MSG_NOSIGNAL) == 1) ++client.sent;
    }
    void run() {
        auto start = Clock::now();
        size_t next = 0;
        for (long tick = 0; !stop_; ++tick) {
            // One tick a millisecond: in spread mode a thousandth of the clients each tick,
            // in burst mode all of them in the first tick of every second.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
            size_t count = burst_
                               ? (tick % 1000 == 0 ? clients_.size() : 0)
                               : (clients_.size() * static_cast<size_t>(tick % 1000 + 1)) / 1000 -
                                     (clients_.size() * static_cast<size_t>(tick % 1000)) / 1000;
            for (size_t i = 0; i < count; ++i) sendOne(clients_[next++ % clients_.size()]);
        }
    }

    unsigned short port_;
    bool burst_;
    std::string request_ = profileRequest();
    std::vector<Client> clients_;
    std::atomic<bool> stop_{false};
    std::atomic<long> reconnects_{0};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    int slow = argc > 1 ? std::atoi(argv[1]) : 2000;
    int requests = argc > 2 ? std::atoi(argv[2]) : 16000;
    int threads = argc > 3 ? std::atoi(argv[3]) : 4;
    bool burst = argc > 4 && std::string(argv[4]) == "burst";
    int connections = std::max(1, argc > 5 ? std::atoi(argv[5]) : 1);
    common::raiseOpenFileLimit();

    // The server takes the last CPU of this process's set; the clients run on the others.
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    int serverCpu = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine)) serverCpu = cpu;
    CPU_CLR(serverCpu, &mine);
    if (CPU_COUNT(&mine) > 0) sched_setaffinity(0, sizeof mine, &mine);

    auto db = std::filesystem::temp_directory_path() /
              ("kuzo-slow-" + std::to_string(getpid()) + ".sqlite");
    {
        backend::SqliteStore store(db.string());
        store.insertPlayers({{"p1", "Ann", 30, std::nullopt}});
    }
    Server server = startServer(db.string(), serverCpu, threads);
    if (server.port == 0) {
        std::printf("server did not start\n");
        return 1;
    }
    std::printf(
        "kuzo-backend on CPU %d with %d threads; %d slow clients (%s); %d measuring "
        "connections\n",
        serverCpu, threads, slow, burst ? "burst" : "spread", connections);

    auto phase = [&](const char* name) {
        double cpuBefore = cpuSeconds(server.pid);
        auto start = Clock::now();
        // `connections` clients at once, each with its share of the requests.
        std::vector<std::vector<double>> parts(static_cast<size_t>(connections));
        std::vector<std::thread> measuring;
        for (auto& part : parts)
            measuring.emplace_back([&part, &server, requests, connections] {
                part = measure(server.port, requests / connections);
            });
        for (auto& thread : measuring) thread.join();
        std::vector<double> millis;
        for (auto& part : parts) millis.insert(millis.end(), part.begin(), part.end());
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        report(name, std::move(millis), cpuSeconds(server.pid) - cpuBefore, wall);
    };
    phase("alone");
    {
        SlowClients clients(server.port, slow, burst);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        phase("beside the slow clients");
        std::printf("slow clients reconnected %ld times\n", clients.reconnects());
    }
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    std::filesystem::remove(db);
    std::filesystem::remove(db.string() + "-wal");
    std::filesystem::remove(db.string() + "-shm");
    return 0;
}
