// Load generator for kuzo-rooms: starts the server (optionally pinned to some cores), opens
// N WebSocket clients on loopback in one or several worker processes; the clients pair up in
// rooms of two and one member of every room sends a remote call every 100 ms. Clients sleep
// between sends (a sleeping client's wake-up is part of what a real server pays for) unless
// --spin. Reports the send-to-delivery latency at the other member (p50, p99, p99.9, max),
// calls lost, the server's CPU per delivered call and resident memory per connection, and the
// generator's own timer lag: a run where the generator woke late for its sends measured the
// generator, not the server, and is marked valid=0.
// With --nodes 2 it also starts a redis-server and two kuzo-rooms nodes sharing it; every room
// is then made by name, and half the rooms have their two members on different nodes while
// the other half have both on one node (each node takes as many rooms as the other), so one
// run compares the latency across nodes (p99_across_ms...) with the latency within one.
// Bounded: at most 20,000 clients and 120 seconds of measuring; 127.0.0.1 only.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBuckets = 100'000;  // 10 µs steps up to 1 s

// The figures one worker hands to the parent at the end, and their sum over workers.
struct Tally {
    std::array<std::uint64_t, kBuckets> latency{};  // both members on one node
    std::array<std::uint64_t, kBuckets> latencyAcross{};
    std::array<std::uint64_t, kBuckets> lag{};
    std::int64_t latencyMaxNs = 0;
    std::int64_t latencyAcrossMaxNs = 0;
    std::int64_t lagMaxNs = 0;
    std::uint64_t sent = 0;       // calls sent with a stamp inside the window
    std::uint64_t delivered = 0;  // of those, delivered to the other member
    std::uint64_t settled = 0;    // clients in a full room
    std::uint64_t failed = 0;
    double cpuSeconds = 0;  // this worker's CPU inside the window

    void add(const Tally& other) {
        for (std::size_t i = 0; i < kBuckets; ++i) {
            latency[i] += other.latency[i];
            latencyAcross[i] += other.latencyAcross[i];
            lag[i] += other.lag[i];
        }
        latencyMaxNs = std::max(latencyMaxNs, other.latencyMaxNs);
        latencyAcrossMaxNs = std::max(latencyAcrossMaxNs, other.latencyAcrossMaxNs);
        lagMaxNs = std::max(lagMaxNs, other.lagMaxNs);
        sent += other.sent;
        delivered += other.delivered;
        settled += other.settled;
        failed += other.failed;
        cpuSeconds += other.cpuSeconds;
    }
};

double percentileMs(const std::array<std::uint64_t, kBuckets>& buckets, double fraction) {
    std::uint64_t total = 0;
    for (auto b : buckets) total += b;
    std::uint64_t target = std::uint64_t(total * fraction), seen = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        seen += buckets[i];
        if (seen > target) return (i + 1) * 0.01;
    }
    return buckets.size() * 0.01;
}

// Lock-free so every client thread of a worker records into it.
class Histogram {
  public:
    void record(std::int64_t nanoseconds) {
        std::size_t bucket =
            std::min<std::size_t>(std::max<std::int64_t>(nanoseconds, 0) / 10'000, kBuckets - 1);
        buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
        std::int64_t seen = max_.load(std::memory_order_relaxed);
        while (nanoseconds > seen && !max_.compare_exchange_weak(seen, nanoseconds)) {
        }
    }
    void copyTo(std::array<std::uint64_t, kBuckets>& out, std::int64_t& maxNs) const {
        for (std::size_t i = 0; i < kBuckets; ++i) out[i] = buckets_[i].load();
        maxNs = max_.load();
    }

  private:
    std::array<std::atomic<std::uint64_t>, kBuckets> buckets_{};
    std::atomic<std::int64_t> max_{0};
};

// One worker process's state: its clients run on its threads only.
Histogram latency;
Histogram latencyAcross;
Histogram timerLag;
std::atomic<std::uint64_t> sentInWindow{0};
std::atomic<std::uint64_t> deliveredInWindow{0};
std::atomic<int> settled{0};
std::atomic<int> failed{0};
std::atomic<bool> sending{false};
std::atomic<bool> stopping{false};
// The measuring window, in steady-clock nanoseconds (CLOCK_MONOTONIC: the same in every
// process of the machine, so a stamp made by one worker is read by another).
std::atomic<std::int64_t> windowStart{INT64_MAX};
std::atomic<std::int64_t> windowEnd{INT64_MAX};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

bool inWindow(std::int64_t stamp) {
    return stamp >= windowStart && stamp < windowEnd;
}

// Where a client sits: with two nodes, rooms are named and placed so that every even room
// has its members on different nodes, every odd one both on one, and each node makes half of
// the rooms of each kind. With one node, rooms are found by a random join as a game does.
struct Seat {
    int node = 0;
    bool creator = false;
    bool across = false;
    std::string room;  // empty: joinRandomOrCreate
};

Seat seatOf(int index, int nodes) {
    int room = index / 2;
    bool creator = index % 2 == 0;
    if (nodes == 1) return {0, creator, false, {}};
    bool across = room % 2 == 0;
    int creatorNode = (room / 2) % 2;
    int node = creator || !across ? creatorNode : 1 - creatorNode;
    return {node, creator, across, "bench-" + std::to_string(room)};
}

class BenchClient : public std::enable_shared_from_this<BenchClient> {
  public:
    // Each client lives on one single-threaded io_context, so it needs no strand.
    BenchClient(net::io_context& ioc, tcp::endpoint endpoint, int index, Seat seat)
        : ws_(ioc.get_executor()),
          timer_(ws_.get_executor()),
          endpoint_(endpoint),
          index_(index),
          seat_(std::move(seat)) {}

    void start(std::function<void()> onConnected) {
        onConnected_ = std::move(onConnected);
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
        beast::get_lowest_layer(ws_).async_connect(endpoint_, [self = shared_from_this()](
                                                                  beast::error_code ec) {
            if (ec) return self->fail();
            beast::get_lowest_layer(self->ws_).expires_never();
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
            self->ws_.async_handshake("127.0.0.1", "/", [self](beast::error_code ec) {
                if (ec) return self->fail();
                self->send(R"({"op":"hello","version":"bench","nickname":"b)" +
                           std::to_string(self->index_) + "\"}");
                self->enterRoom();
                self->read();
            });
        });
    }

    void close() {
        net::post(ws_.get_executor(), [self = shared_from_this()] {
            self->timer_.cancel();
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    }

  private:
    void enterRoom() {
        if (seat_.room.empty()) {
            send(R"({"op":"joinRandomOrCreate","expected":{"level":"3"},"maxPlayers":2,)"
                 R"("properties":{"level":"3"},"lobbyProperties":["level"]})");
        } else if (seat_.creator) {
            send(R"({"op":"create","maxPlayers":2,"name":")" + seat_.room + "\"}");
        } else {
            send(R"({"op":"join","name":")" + seat_.room + "\"}");
        }
    }

    // A joiner may come before its room's creator: it asks again a little later.
    void joinAgainSoon() {
        timer_.expires_after(std::chrono::milliseconds(20));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && !stopping) self->enterRoom();
        });
    }

    void fail() {
        ++failed;
        if (onConnected_) std::exchange(onConnected_, nullptr)();
    }

    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            std::string_view frame(static_cast<const char*>(self->buffer_.data().data()),
                                   self->buffer_.size());
            self->onFrame(frame);
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void onFrame(std::string_view frame) {
        if (frame.find("\"ev\":\"call\"") != std::string_view::npos) {
            if (sender_) return;  // its own copy
            auto at = frame.find("\"args\":[\"");
            if (at == std::string_view::npos) return;
            std::int64_t sent = std::strtoll(frame.data() + at + 9, nullptr, 10);
            if (inWindow(sent)) {
                (seat_.across ? latencyAcross : latency).record(nowNs() - sent);
                deliveredInWindow.fetch_add(1, std::memory_order_relaxed);
            }
            return;
        }
        if (frame.find("\"ev\":\"joinFailed\"") != std::string_view::npos) {
            joinAgainSoon();
            return;
        }
        if (frame.find("\"ev\":\"connected\"") != std::string_view::npos) {
            if (onConnected_) std::exchange(onConnected_, nullptr)();
            return;
        }
        if (frame.find("\"ev\":\"joined\"") != std::string_view::npos) {
            // The creator (first in the room) is the sender of its room; it counts as settled
            // once its partner has entered.
            if (frame.rfind("{\"actor\":1,", 0) == 0) {
                sender_ = true;
            } else {
                ++settled;
            }
            return;
        }
        if (frame.find("\"ev\":\"playerEntered\"") != std::string_view::npos && sender_ &&
            !partnered_) {
            partnered_ = true;
            ++settled;
            nextSend_ = Clock::now() + std::chrono::milliseconds(spreadPhase() % 100);
            scheduleCall();
        }
    }

    unsigned spreadPhase() { return static_cast<unsigned>(index_) * 2654435761u >> 8; }

    // Fixed-rate sends on absolute deadlines: how late each wake-up comes is the generator's
    // own lag, recorded for the wake-ups due inside the window.
    void scheduleCall() {
        timer_.expires_at(nextSend_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || stopping) return;
            std::int64_t now = nowNs();
            std::int64_t due = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   self->nextSend_.time_since_epoch())
                                   .count();
            if (inWindow(due)) timerLag.record(now - due);
            if (sending) {
                if (inWindow(now)) sentInWindow.fetch_add(1, std::memory_order_relaxed);
                self->send(R"({"op":"call","name":"dropCardReceiver","args":[")" +
                           std::to_string(now) + R"(","player1"]})");
            }
            self->nextSend_ += std::chrono::milliseconds(100);
            self->scheduleCall();
        });
    }

    void send(std::string frame) {
        outbox_.push_back(std::move(frame));
        if (outbox_.size() == 1) writeNext();
    }

    void writeNext() {
        ws_.async_write(net::buffer(outbox_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) return;
                            self->outbox_.pop_front();
                            if (!self->outbox_.empty()) self->writeNext();
                        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer timer_;
    tcp::endpoint endpoint_;
    int index_;
    Seat seat_;
    beast::flat_buffer buffer_;
    std::deque<std::string> outbox_;
    bool sender_ = false;
    bool partnered_ = false;
    Clock::time_point nextSend_;
    std::function<void()> onConnected_;
};

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// CPU seconds (user + system) the server process has used so far.
double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds this process has used so far, all threads.
double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ServerProcess {
    pid_t pid = -1;
    unsigned short port = 0;
};

// Runs the command, under taskset when cpus is not empty; execvp, so nothing passes a shell.
[[noreturn]] void execPinned(const std::string& cpus, std::vector<std::string> command) {
    if (!cpus.empty()) command.insert(command.begin(), {"taskset", "-c", cpus});
    std::vector<char*> argv;
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

ServerProcess startServer(const std::string& program, const std::string& cpus, int threads,
                          const std::string& redisUrl) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        std::vector<std::string> command{
            program, "--port", "0", "--threads", std::to_string(threads), "--log-level", "warn"};
        if (!redisUrl.empty()) command.insert(command.end(), {"--redis", redisUrl});
        execPinned(cpus, std::move(command));
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[256] = {};
    unsigned port = 0;
    if (!fgets(line, sizeof line, out) || std::sscanf(line, "listening on %*[^:]:%u", &port) != 1) {
        kill(pid, SIGKILL);
        return {};
    }
    return {pid, static_cast<unsigned short>(port)};
}

unsigned short freeLoopbackPort() {
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

bool answersPing(unsigned short port) {
    try {
        net::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        net::write(socket, net::buffer(std::string("PING\r\n")));
        std::string answer;
        net::read_until(socket, net::dynamic_buffer(answer), "\r\n");
        return answer.rfind("+PONG", 0) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// A redis-server on a free loopback port, keeping nothing on disk.
ServerProcess startRedis(const std::string& program, const std::string& cpus) {
    unsigned short port = freeLoopbackPort();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execPinned(cpus, {program, "--port", std::to_string(port), "--bind", "127.0.0.1", "--save",
                          "", "--appendonly", "no", "--loglevel", "warning"});
    }
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!answersPing(port)) {
        if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(pid, SIGKILL);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {pid, port};
}

bool writeAll(int fd, const void* data, std::size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// Parent to worker: a fixed-size order.
struct Order {
    char kind = 0;  // 'w': the window is [start, end) and sending starts now; 'r': report
    std::int64_t start = 0;
    std::int64_t end = 0;
};

struct WorkerPlan {
    std::vector<tcp::endpoint> nodes;
    int firstIndex = 0;
    int clients = 0;
    int threads = 1;
    bool spin = false;
};

void sleepUntilNs(std::int64_t at) {
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(at)));
}

// A worker: connects its clients, tells the parent how many settled in a full room, sends
// during the window it is given, and hands back its tally when asked.
int runWorker(const WorkerPlan& plan, int orders, int results) {
    // One io_context per thread: threads sharing one context contend for its queue, and
    // that contention, not the server, would set the tail of the latencies measured.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    for (int i = 0; i < plan.threads; ++i) {
        contexts.push_back(std::make_unique<net::io_context>(1));
        guards.push_back(net::make_work_guard(*contexts.back()));
    }
    std::atomic<bool> spinning{plan.spin};
    for (auto& context : contexts) {
        threads.emplace_back([&context, &spinning] {
            while (spinning.load(std::memory_order_relaxed)) context->poll();
            context->run();
        });
    }

    // Connect in waves so the listen backlog never overflows.
    std::vector<std::shared_ptr<BenchClient>> all;
    std::atomic<int> inFlight{0};
    for (int i = 0; i < plan.clients; ++i) {
        while (inFlight >= 128) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++inFlight;
        int index = plan.firstIndex + i;
        Seat seat = seatOf(index, int(plan.nodes.size()));
        tcp::endpoint endpoint = plan.nodes[std::size_t(seat.node)];
        all.push_back(std::make_shared<BenchClient>(*contexts[i % contexts.size()], endpoint, index,
                                                    std::move(seat)));
        all.back()->start([&] { --inFlight; });
    }
    auto deadline = Clock::now() + std::chrono::seconds(90);
    while (settled < plan.clients && failed == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::uint64_t settledNow = settled;
    writeAll(results, &settledNow, sizeof settledNow);

    auto tally = std::make_unique<Tally>();
    Order order;
    while (readAll(orders, &order, sizeof order)) {
        if (order.kind == 'w') {
            windowStart = order.start;
            windowEnd = order.end;
            sending = true;
            sleepUntilNs(order.start);
            double cpuStart = ownCpuSeconds();
            sleepUntilNs(order.end);
            tally->cpuSeconds = ownCpuSeconds() - cpuStart;
        } else if (order.kind == 'r') {
            latency.copyTo(tally->latency, tally->latencyMaxNs);
            latencyAcross.copyTo(tally->latencyAcross, tally->latencyAcrossMaxNs);
            timerLag.copyTo(tally->lag, tally->lagMaxNs);
            tally->sent = sentInWindow;
            tally->delivered = deliveredInWindow;
            tally->settled = settled;
            tally->failed = std::uint64_t(failed.load());
            writeAll(results, tally.get(), sizeof *tally);
            break;
        }
    }
    stopping = true;
    for (auto& client : all) client->close();
    spinning = false;
    guards.clear();
    for (auto& t : threads) t.join();
    return 0;
}

struct Worker {
    pid_t pid = -1;
    int orders = -1;
    int results = -1;
};

Worker forkWorker(const WorkerPlan& plan) {
    int toWorker[2], fromWorker[2];
    if (pipe(toWorker) != 0 || pipe(fromWorker) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(toWorker[1]);
        close(fromWorker[0]);
        _exit(runWorker(plan, toWorker[0], fromWorker[1]));
    }
    close(toWorker[0]);
    close(fromWorker[1]);
    return {pid, toWorker[1], fromWorker[0]};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kuzo-rooms load generator (loopback only)"};
    std::string program;
    int clients = 1000;
    double seconds = 10;
    int clientThreads = 4;
    int workers = 1;
    int serverThreads = 2;
    double maxLagMs = 1.0;
    std::string serverCpus;
    app.add_option("--server", program, "path of kuzo-rooms")->required();
    app.add_option("--clients", clients, "clients, in rooms of two")->check(CLI::Range(2, 20000));
    app.add_option("--seconds", seconds, "measuring time")->check(CLI::Range(1.0, 120.0));
    app.add_option("--workers", workers, "generator processes, the clients split between them")
        ->check(CLI::Range(1, 32));
    app.add_option("--client-threads", clientThreads, "threads in each worker process")
        ->check(CLI::Range(1, 64));
    app.add_option("--server-threads", serverThreads)->check(CLI::Range(1, 64));
    app.add_option("--server-cpus", serverCpus, "taskset list for the server, e.g. 0,1");
    app.add_option("--max-lag-ms", maxLagMs,
                   "the run is valid only if the generator's p99 timer lag stays under this");
    int nodes = 1;
    std::string redisProgram = "redis-server";
    std::string redisCpus;
    app.add_option("--nodes", nodes, "kuzo-rooms nodes; 2 shares one lobby through Redis")
        ->check(CLI::Range(1, 2));
    app.add_option("--redis-server", redisProgram, "redis-server to start for --nodes 2");
    app.add_option("--redis-cpus", redisCpus, "taskset list for redis-server");
    bool spin = false;
    app.add_flag("--spin", spin,
                 "client threads poll instead of sleeping: on loopback a sleeping client makes "
                 "the server's send pay for waking it, which remote clients never do");
    CLI11_PARSE(app, argc, argv);
    clients -= clients % 2;

    ServerProcess redis;
    std::string redisUrl;
    if (nodes == 2) {
        redis = startRedis(redisProgram, redisCpus);
        if (redis.pid <= 0) {
            std::fprintf(stderr, "redis-server did not start\n");
            return 1;
        }
        redisUrl = "redis://127.0.0.1:" + std::to_string(redis.port);
    }
    std::vector<ServerProcess> servers;
    std::vector<tcp::endpoint> endpoints;
    for (int n = 0; n < nodes; ++n) {
        servers.push_back(startServer(program, serverCpus, serverThreads, redisUrl));
        if (servers.back().pid <= 0) {
            std::fprintf(stderr, "server did not start\n");
            for (auto& server : servers) {
                if (server.pid > 0) kill(server.pid, SIGKILL);
            }
            if (redis.pid > 0) kill(redis.pid, SIGKILL);
            return 1;
        }
        endpoints.emplace_back(net::ip::make_address("127.0.0.1"), servers.back().port);
    }
    auto serversKb = [&] {
        long sum = 0;
        for (auto& server : servers) sum += residentKb(server.pid);
        return sum;
    };
    auto serversCpu = [&] {
        double sum = 0;
        for (auto& server : servers) sum += processCpuSeconds(server.pid);
        return sum;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long baseKb = serversKb();

    std::vector<Worker> pool;
    auto rampStart = Clock::now();
    for (int w = 0; w < workers; ++w) {
        WorkerPlan plan{endpoints, clients * w / workers,
                        clients * (w + 1) / workers - clients * w / workers, clientThreads, spin};
        pool.push_back(forkWorker(plan));
    }
    std::uint64_t settledClients = 0;
    for (auto& worker : pool) {
        std::uint64_t n = 0;
        readAll(worker.results, &n, sizeof n);
        settledClients += n;
    }
    double rampSeconds = std::chrono::duration<double>(Clock::now() - rampStart).count();
    int rooms = int(settledClients / 2);
    if (settledClients < std::uint64_t(clients)) {
        std::fprintf(stderr, "only %llu of %d clients in a full room\n",
                     (unsigned long long)settledClients, clients);
    }
    long idleKb = serversKb();

    // Sending starts now; 2 s of warm-up, then the window.
    std::int64_t start = nowNs() + 2'000'000'000;
    std::int64_t end = start + std::int64_t(seconds * 1e9);
    Order window{'w', start, end};
    for (auto& worker : pool) writeAll(worker.orders, &window, sizeof window);
    sleepUntilNs(start);
    double serverCpuStart = serversCpu();
    double redisCpuStart = redis.pid > 0 ? processCpuSeconds(redis.pid) : 0;
    sleepUntilNs(end);
    double serverCpu = serversCpu() - serverCpuStart;
    double redisCpu = redis.pid > 0 ? processCpuSeconds(redis.pid) - redisCpuStart : 0;
    long loadedKb = serversKb();
    // Calls later than this drain count as lost.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    auto total = std::make_unique<Tally>();
    auto one = std::make_unique<Tally>();
    Order report{'r', 0, 0};
    for (auto& worker : pool) {
        writeAll(worker.orders, &report, sizeof report);
        if (readAll(worker.results, one.get(), sizeof *one)) total->add(*one);
    }
    for (auto& worker : pool) waitpid(worker.pid, nullptr, 0);
    for (auto& server : servers) kill(server.pid, SIGTERM);
    for (auto& server : servers) waitpid(server.pid, nullptr, 0);
    if (redis.pid > 0) {
        kill(redis.pid, SIGTERM);
        waitpid(redis.pid, nullptr, 0);
    }

    double lagP99 = percentileMs(total->lag, 0.99);
    bool complete = settledClients == std::uint64_t(clients) && total->failed == 0;
    bool valid = complete && lagP99 <= maxLagMs;
    // In cores (all nodes together): near the count of their cores means saturated.
    double serverCores = serverCpu / seconds;
    double usPerCall = total->delivered ? serverCpu * 1e6 / double(total->delivered) : 0;
    std::printf(
        "clients=%d rooms=%d workers=%d ramp_s=%.1f offered_calls_per_s=%d calls_per_s=%.0f "
        "lost=%llu server_cpu_cores=%.2f server_us_per_call=%.1f generator_cpu_cores=%.2f "
        "p50_ms=%.2f p99_ms=%.2f p999_ms=%.2f max_ms=%.2f "
        "lag_p99_ms=%.2f lag_p999_ms=%.2f lag_max_ms=%.2f valid=%d "
        "server_rss_base_kb=%ld server_rss_idle_kb=%ld server_rss_loaded_kb=%ld "
        "kb_per_connection=%.1f\n",
        clients, rooms, workers, rampSeconds, rooms * 10, double(total->delivered) / seconds,
        (unsigned long long)(total->sent - std::min(total->sent, total->delivered)), serverCores,
        usPerCall, total->cpuSeconds / seconds, percentileMs(total->latency, 0.50),
        percentileMs(total->latency, 0.99), percentileMs(total->latency, 0.999),
        total->latencyMaxNs / 1e6, lagP99, percentileMs(total->lag, 0.999), total->lagMaxNs / 1e6,
        valid ? 1 : 0, baseKb, idleKb, loadedKb, double(loadedKb - baseKb) / clients);
    if (nodes == 2) {
        // The figures above ("p50_ms"...) are then those of the rooms with both members on one
        // node.
        std::printf(
            "nodes=2 p50_across_ms=%.2f p99_across_ms=%.2f p999_across_ms=%.2f "
            "max_across_ms=%.2f redis_cpu_cores=%.2f valid=%d\n",
            percentileMs(total->latencyAcross, 0.50), percentileMs(total->latencyAcross, 0.99),
            percentileMs(total->latencyAcross, 0.999), total->latencyAcrossMaxNs / 1e6,
            redisCpu / seconds, valid ? 1 : 0);
    }
    return complete ? 0 : 1;
}
