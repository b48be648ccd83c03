// How long a member back from a dropped connection waits for what it missed, against one
// round trip on the same new connection: kuzo-rooms on a loopback port in this process, a
// member that drops without a close, the other member's calls meanwhile, then the return.
// Per return: `hello` -> `connected` (one round trip), `resume` -> its answer `resumed`, and
// `resume` -> the last missed frame (this client reads one frame at a time).
//   bench_resume [RETURNS [MISSED]]   (default 500 returns, 10 missed calls each)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "services/rooms/server.h"

namespace {

using roomtest::numberField;
using roomtest::textField;

using Clock = std::chrono::steady_clock;

double microsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const int returns = argc > 1 ? std::atoi(argv[1]) : 500;
    const int missed = argc > 2 ? std::atoi(argv[2]) : 10;
    if (returns < 1 || missed < 1) {
        std::fprintf(stderr, "usage: bench_resume [RETURNS [MISSED]]\n");
        return 2;
    }
    rooms::ServerConfig config;
    config.host = "127.0.0.1";
    config.port = 0;
    config.threads = 2;
    config.statsIntervalSeconds = 0;
    config.logLevel = "warn";
    rooms::Server server(config);
    server.start();
    std::thread serving([&] { server.run(false); });
    const unsigned short port = server.port();

    std::vector<double> roundTrips, answers, replays;
    for (int i = 0; i < returns; ++i) {
        const std::string room = "r" + std::to_string(i);
        roomtest::RawClient ann(port);
        ann.send(R"({"op":"hello","version":"1","nickname":"Ann"})");
        ann.send(R"({"op":"create","name":")" + room + R"("})");
        if (!ann.readUntil(R"("ev":"joined")")) return 1;
        auto bob = std::make_unique<roomtest::RawClient>(port);
        bob->send(R"({"op":"hello","version":"1","nickname":"Bob"})");
        bob->send(R"({"op":"join","name":")" + room + R"("})");
        auto joined = bob->readUntil(R"("ev":"joined")");
        if (!joined) return 1;
        const std::string token = textField(*joined, "resumeToken");
        const long long seen = numberField(*joined, "seq");
        bob.reset();  // the connection ends without a close frame
        if (!ann.readUntil(R"("ev":"playerAway")")) return 1;
        for (int c = 0; c < missed; ++c)
            ann.send(R"({"op":"call","name":"move","args":[")" + std::to_string(c) + R"("]})");
        if (!ann.readUntil(R"("args":[")" + std::to_string(missed - 1) + R"("])")) return 1;

        roomtest::RawClient back(port);  // connected and upgraded: the link is up again
        const auto helloSent = Clock::now();
        back.send(R"({"op":"hello","version":"1","nickname":"Bob"})");
        if (!back.readUntil(R"("ev":"connected")")) return 1;
        const auto connected = Clock::now();
        back.send(R"({"op":"resume","token":")" + token + R"(","seq":)" + std::to_string(seen) +
                  "}");
        if (!back.readUntil(R"("ev":"resumed")")) return 1;
        const auto resumed = Clock::now();
        if (!back.readUntil(R"("args":[")" + std::to_string(missed - 1) + R"("])")) return 1;
        const auto allIn = Clock::now();
        roundTrips.push_back(microsBetween(helloSent, connected));
        answers.push_back(microsBetween(connected, resumed));
        replays.push_back(microsBetween(connected, allIn));
        back.send(R"({"op":"leave"})");
        ann.send(R"({"op":"leave"})");
    }
    server.shutdown();
    serving.join();

    const double rtt = percentile(roundTrips, 0.5), replay = percentile(replays, 0.5);
    std::printf("returns=%d missed_frames=%d\n", returns, missed);
    std::printf("round_trip_us p50=%.1f p99=%.1f\n", rtt, percentile(roundTrips, 0.99));
    std::printf("resume_to_resumed_us p50=%.1f p99=%.1f\n", percentile(answers, 0.5),
                percentile(answers, 0.99));
    std::printf("resume_to_last_missed_us p50=%.1f p99=%.1f\n", replay, percentile(replays, 0.99));
    std::printf("replay_in_round_trips p50=%.2f\n", replay / rtt);
    return 0;
}
