// Load generator for kuzo-rooms: starts the server (optionally pinned to some cores), opens
// N WebSocket clients on loopback that pair up in rooms of two, and has one member of every
// room send a remote call every 100 ms. Reports the send-to-delivery latency at the other
// member (p50, p99, max) and the server's resident memory per connection (VmRSS).
// Bounded: at most 10,000 clients and 120 seconds of measuring; 127.0.0.1 only.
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
#include <random>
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

// Latency histogram in 10 µs steps up to 1 s; lock-free so every client thread records.
class Histogram {
  public:
    void record(std::int64_t nanoseconds) {
        std::size_t bucket = std::min<std::size_t>(std::max<std::int64_t>(nanoseconds, 0) / 10'000,
                                                   buckets_.size() - 1);
        buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
        std::int64_t seen = max_.load();
        while (nanoseconds > seen && !max_.compare_exchange_weak(seen, nanoseconds)) {
        }
    }
    void reset() {
        for (auto& b : buckets_) b = 0;
        count_ = 0;
        max_ = 0;
    }
    double percentileMs(double fraction) const {
        std::uint64_t total = count_.load(), target = std::uint64_t(total * fraction), seen = 0;
        for (std::size_t i = 0; i < buckets_.size(); ++i) {
            seen += buckets_[i].load();
            if (seen > target) return (i + 1) * 0.01;
        }
        return buckets_.size() * 0.01;
    }
    std::uint64_t count() const { return count_; }
    double maxMs() const { return max_ / 1e6; }

  private:
    std::array<std::atomic<std::uint64_t>, 100'000> buckets_{};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::int64_t> max_{0};
};

Histogram latency;
std::atomic<int> connected{0};
std::atomic<int> paired{0};
std::atomic<int> failed{0};
std::atomic<bool> sending{false};
std::atomic<bool> stopping{false};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

class BenchClient : public std::enable_shared_from_this<BenchClient> {
  public:
    // Each client lives on one single-threaded io_context, so it needs no strand.
    BenchClient(net::io_context& ioc, tcp::endpoint endpoint, int index)
        : ws_(ioc.get_executor()), timer_(ws_.get_executor()), endpoint_(endpoint), index_(index) {}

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
                self->send(R"({"op":"joinRandomOrCreate","expected":{"level":"3"},"maxPlayers":2,)"
                           R"("properties":{"level":"3"},"lobbyProperties":["level"]})");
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
            if (sending) latency.record(nowNs() - sent);
            return;
        }
        if (frame.find("\"ev\":\"connected\"") != std::string_view::npos) {
            ++connected;
            if (onConnected_) std::exchange(onConnected_, nullptr)();
            return;
        }
        if (frame.find("\"ev\":\"joined\"") != std::string_view::npos) {
            // The creator (first in the room) is the sender of its room.
            if (frame.rfind("{\"actor\":1,", 0) == 0) {
                sender_ = true;
            } else {
                ++paired;
            }
            return;
        }
        if (frame.find("\"ev\":\"playerEntered\"") != std::string_view::npos && sender_) {
            scheduleCall(std::chrono::milliseconds(spreadPhase() % 100));
        }
    }

    unsigned spreadPhase() { return static_cast<unsigned>(index_) * 2654435761u >> 8; }

    void scheduleCall(Clock::duration delay) {
        timer_.expires_after(delay);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || stopping) return;
            if (sending) {
                self->send(R"({"op":"call","name":"dropCardReceiver","args":[")" +
                           std::to_string(nowNs()) + R"(","player1"]})");
            }
            self->scheduleCall(std::chrono::milliseconds(100));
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
    beast::flat_buffer buffer_;
    std::deque<std::string> outbox_;
    bool sender_ = false;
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

// CPU seconds this load generator has used so far, all threads.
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

ServerProcess startServer(const std::string& program, const std::string& cpus, int threads) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        std::string threadText = std::to_string(threads);
        if (!cpus.empty()) {
            execlp("taskset", "taskset", "-c", cpus.c_str(), program.c_str(), "--port", "0",
                   "--threads", threadText.c_str(), "--log-level", "warn", (char*)nullptr);
        } else {
            execl(program.c_str(), program.c_str(), "--port", "0", "--threads", threadText.c_str(),
                  "--log-level", "warn", (char*)nullptr);
        }
        _exit(127);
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kuzo-rooms load generator (loopback only)"};
    std::string program;
    int clients = 1000;
    double seconds = 10;
    int clientThreads = 4;
    int serverThreads = 2;
    std::string serverCpus;
    app.add_option("--server", program, "path of kuzo-rooms")->required();
    app.add_option("--clients", clients, "clients, in rooms of two")->check(CLI::Range(2, 10000));
    app.add_option("--seconds", seconds, "measuring time")->check(CLI::Range(1.0, 120.0));
    app.add_option("--client-threads", clientThreads)->check(CLI::Range(1, 64));
    app.add_option("--server-threads", serverThreads)->check(CLI::Range(1, 64));
    app.add_option("--server-cpus", serverCpus, "taskset list for the server, e.g. 0,1");
    bool spin = false;
    app.add_flag("--spin", spin,
                 "client threads poll instead of sleeping: on loopback a sleeping client makes "
                 "the server's send pay for waking it, which remote clients never do");
    CLI11_PARSE(app, argc, argv);
    clients -= clients % 2;

    ServerProcess server = startServer(program, serverCpus, serverThreads);
    if (server.pid <= 0) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long baseKb = residentKb(server.pid);

    // One io_context per thread: threads sharing one context contend for its queue, and
    // that contention, not the server, would set the tail of the latencies measured.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    for (int i = 0; i < clientThreads; ++i) {
        contexts.push_back(std::make_unique<net::io_context>(1));
        guards.push_back(net::make_work_guard(*contexts.back()));
    }
    std::atomic<bool> spinning{spin};
    for (auto& context : contexts) {
        threads.emplace_back([&context, &spinning] {
            while (spinning.load(std::memory_order_relaxed)) context->poll();
            context->run();
        });
    }

    // Connect in waves so the listen backlog never overflows.
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), server.port);
    std::vector<std::shared_ptr<BenchClient>> all;
    std::atomic<int> inFlight{0};
    auto rampStart = Clock::now();
    for (int i = 0; i < clients; ++i) {
        while (inFlight >= 256) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++inFlight;
        all.push_back(std::make_shared<BenchClient>(*contexts[i % contexts.size()], endpoint, i));
        all.back()->start([&] { --inFlight; });
    }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (paired < clients / 2 && failed == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double rampSeconds = std::chrono::duration<double>(Clock::now() - rampStart).count();
    if (paired < clients / 2) {
        std::fprintf(stderr, "only %d of %d rooms formed (%d failures)\n", paired.load(),
                     clients / 2, failed.load());
    }
    long idleKb = residentKb(server.pid);

    sending = true;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // warm-up
    latency.reset();
    double serverCpuStart = processCpuSeconds(server.pid), ownCpuStart = ownCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::uint64_t delivered = latency.count();
    // In cores: the server is pinned to its cores, so near their count means saturated; the
    // generator must stay well below its own cores or it, not the server, sets the latency.
    double serverCores = (processCpuSeconds(server.pid) - serverCpuStart) / seconds;
    double generatorCores = (ownCpuSeconds() - ownCpuStart) / seconds;
    long loadedKb = residentKb(server.pid);
    double p50 = latency.percentileMs(0.50), p99 = latency.percentileMs(0.99);
    double maxMs = latency.maxMs();

    stopping = true;
    for (auto& client : all) client->close();
    spinning = false;
    guards.clear();
    for (auto& t : threads) t.join();
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);

    std::printf(
        "clients=%d rooms=%d ramp_s=%.1f offered_calls_per_s=%d calls_per_s=%.0f "
        "server_cpu_cores=%.2f generator_cpu_cores=%.2f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f "
        "server_rss_base_kb=%ld server_rss_idle_kb=%ld server_rss_loaded_kb=%ld "
        "kb_per_connection=%.1f\n",
        clients, paired.load(), rampSeconds, paired.load() * 10, delivered / seconds, serverCores,
        generatorCores, p50, p99, maxMs, baseKb, idleKb, loadedKb,
        double(loadedKb - baseKb) / clients);
    return paired == clients / 2 ? 0 : 1;
}
