#include "sim/sim_runner.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "account/backend_api.h"
#include "account/server_manager.h"
#include "common/text.h"
#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "opponent/computer_player.h"
#include "opponent/shared_words.h"
#include "platform/room_client_ws.h"
#include "platform/room_hub.h"
#include "platform/scene.h"
#include "platform/web_client_curl.h"
#include "scoring/score_page.h"
#include "sim/observed_services.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar::sim {
namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string jsonText(std::string_view text) {
    return "\"" + common::escapeJsonString(text) + "\"";
}

std::string jsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + jsonText(items[i]);
    return out + "]";
}

const char* rowName(TransferRow row) {
    switch (row) {
        case TransferRow::ownSurrender:
            return "ownSurrender";
        case TransferRow::ownDeclarationWithoutLife:
            return "ownDeclarationWithoutLife";
        case TransferRow::ownFalseDeclaration:
            return "ownFalseDeclaration";
        case TransferRow::ownCorrectDeclaration:
            return "ownCorrectDeclaration";
        case TransferRow::opponentSurrender:
            return "opponentSurrender";
        case TransferRow::opponentDeclarationWithoutLife:
            return "opponentDeclarationWithoutLife";
        case TransferRow::opponentFalseDeclaration:
            return "opponentFalseDeclaration";
        case TransferRow::opponentCorrectDeclaration:
            return "opponentCorrectDeclaration";
    }
    return "?";
}

// What one client held when it evaluated a round.
struct RoundSnapshot {
    RoundResult result;
    std::string turnHolder, declarer;
    CodeList deck;  // sorted
    float discards = 0;
};

struct Seat {
    std::string tag;
    ObservedWeb* web = nullptr;
    ObservedRooms* rooms = nullptr;
    std::unique_ptr<ObservedWeb> webOwner;
    std::unique_ptr<ObservedRooms> roomsOwner;
    std::unique_ptr<engine::RandomSource> policyRandom;
    std::unique_ptr<opponent::ComputerPlayer> player;
    std::map<int, RoundSnapshot> rounds;
    std::deque<Clock::time_point> recentSends;     // wall times of the last second's calls
    std::unique_ptr<frontend::GameClient> client;  // last: goes first, while its services live

    mainGame* table() {
        engine::Scene* s = client->engine().scene();
        return s ? findTable(*s) : nullptr;
    }
    Launcher* launcher() {
        engine::Scene* s = client->engine().scene();
        return s ? findLauncher(*s) : nullptr;
    }
    scorePage* page() {
        engine::Scene* s = client->engine().scene();
        engine::GameObject* o = s ? s->find("mainGame/scorePage") : nullptr;
        return o ? o->get<scorePage>() : nullptr;
    }
};

class MatchRun {
  public:
    MatchRun(const SimOptions& options, int index, std::ostream& out,
             std::shared_ptr<engine::RoomHub> hub)
        : options_(options), index_(index), out_(out), hub_(std::move(hub)) {}

    // false when the clients could not be set up.
    bool setUp();
    void play();

    bool finished = false;
    int disagreements = 0;
    int rounds = 0;
    int unscored = 0;
    double waitMs = 0;
    std::vector<double> latencies;

  private:
    std::unique_ptr<engine::RoomService> makeRooms();
    void prepare(Seat& seat, uint64_t seed);
    opponent::PlayStyle simulatedStyle() const;
    void registerPlayer(Seat& seat, const engine::ClientConfig& config);
    void onSent(Seat& seat, const std::string& name, const std::vector<std::string>& args);
    void onResult(Seat& seat, const RoundResult& result);
    void checkRound(int round);
    bool waiting() const;
    bool overRate();
    static constexpr size_t callsPerSecond = 30;
    void frame(double seconds);
    void line(const std::string& body) { out_ << "{\"match\":" << index_ << "," << body << "}\n"; }
    double gameTime() { return a_.client->engine().clock().gameTime(); }

    const SimOptions& options_;
    int index_;
    std::ostream& out_;
    std::shared_ptr<engine::RoomHub> hub_;
    Seat a_, b_;
    int undelivered_ = 0;  // remote calls sent and not yet received by every member
    std::optional<Clock::time_point> declarationAt_;
    double lastProgress_ = 0;
};

std::unique_ptr<engine::RoomService> MatchRun::makeRooms() {
    if (hub_) return std::make_unique<engine::HubRoomService>(hub_);
    auto address = engine::parseRoomAddress(options_.roomsUrl);
    if (!address) return nullptr;
    return std::make_unique<engine::WsRoomService>(*address,
                                                   engine::WsRoomTrust{options_.roomsCaFile});
}

bool MatchRun::setUp() {
    a_.tag = "A";
    b_.tag = "B";
    for (Seat* seat : {&a_, &b_}) {
        auto rooms = makeRooms();
        if (!rooms) {
            line("\"event\":\"error\",\"message\":" +
                 jsonText("unreadable rooms address " + options_.roomsUrl));
            return false;
        }
        Seat& s = *seat;
        s.roomsOwner = std::make_unique<ObservedRooms>(
            std::move(rooms),
            [this, &s](const std::string& n, const std::vector<std::string>& a) {
                onSent(s, n, a);
            },
            [this](const std::string&, const std::vector<std::string>&) { --undelivered_; });
        s.rooms = s.roomsOwner.get();
        const double failures = seat == &a_ ? options_.lookupFailuresA : options_.lookupFailuresB;
        std::unique_ptr<engine::WebClient> web = std::make_unique<engine::CurlWebClient>();
        if (failures > 0)
            web = std::make_unique<FaultyLookups>(
                std::move(web), failures,
                options_.seed * 7919 + static_cast<uint64_t>(index_) * 2 + (seat == &a_ ? 0 : 1));
        s.webOwner = std::make_unique<ObservedWeb>(std::move(web));
        s.web = s.webOwner.get();
    }
    const uint64_t base = options_.seed * 1000003ull + static_cast<uint64_t>(index_) * 4;
    prepare(a_, base);
    prepare(b_, base + 2);
    return true;
}

// The chosen strength, quick, and now and then a move a good player would not make, so that
// false declarations and surrenders run through both clients too.
opponent::PlayStyle MatchRun::simulatedStyle() const {
    opponent::PlayStyle style = opponent::styleFor(
        opponent::strengthNamed(options_.strength).value_or(opponent::Strength::strong));
    style.thinkSeconds[0] = style.thinkSeconds[1] = 0.4;
    style.actionSeconds[0] = style.actionSeconds[1] = 0.2;
    style.declaresAnywayOneIn = 6;
    style.declaresAfterTurns = 4;
    style.surrendersOneIn = 40;
    style.surrendersOffTurnOneIn = 4000;
    return style;
}

void MatchRun::prepare(Seat& seat, uint64_t seed) {
    frontend::GameClientOptions o;
    o.config.backendBaseUrl = options_.backendUrl;
    const std::string& dictionary =
        &seat == &a_ ? options_.dictionaryUrlA : options_.dictionaryUrlB;
    o.config.dictionaryUrl = dictionary.empty() ? options_.backendUrl : dictionary;
    o.config.apiKey = options_.apiKey;
    o.seed = seed;
    o.web = seat.web;
    o.rooms = seat.rooms;
    seat.client = std::make_unique<frontend::GameClient>(o);
    engine::SettingsStore& s = seat.client->settings();
    s.setText("displayName", "sim" + seat.tag + std::to_string(index_));
    s.setText("fb_id",
              "sim-" + std::to_string(options_.seed) + "-" + std::to_string(index_) + seat.tag);
    s.setFloat("currentLevel", options_.level);
    s.setFloat("currentRound", 1);
    for (const char* key :
         {"gamePlayed", "gameWon", "roundPlayed", "roundWon", "score", "gold", "silver", "bronze"})
        s.setText(key, "0");
    registerPlayer(seat, o.config);
    s.setText("achievement", "0,0,0,0,0,0,0,0,0,0,");
    seat.policyRandom = std::make_unique<engine::RandomSource>(seed + 1);
    seat.player = std::make_unique<opponent::ComputerPlayer>(
        *seat.policyRandom, opponent::sharedWordIndex(options_.wordnetDir), simulatedStyle());
    seat.client->open("mainGame");
    if (scorePage* page = seat.page())
        page->hooks.roundEvaluated = [this, &seat](const RoundResult& r) { onResult(seat, r); };
}

// The players API knows the simulated players, so their score uploads are answered.
void MatchRun::registerPlayer(Seat& seat, const engine::ClientConfig& config) {
    engine::SettingsStore& s = seat.client->settings();
    const std::string url = account::createDataUrl(
        playersBaseUrl(config), "user-register",
        {{"fb_id", s.getText("fb_id")}, {"f_name", s.getText("displayName")}, {"score", "0"}});
    bool done = false;
    seat.web->post(url, {{"api-key", config.apiKey}}, "POST",
                   [&done](engine::WebResponse) { done = true; });
    const auto start = Clock::now();
    while (!done && msSince(start) < 5000) {
        seat.web->poll();
        if (!done) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void MatchRun::onSent(Seat& seat, const std::string& name, const std::vector<std::string>& args) {
    // Every call reaches both members, the sender included.
    undelivered_ += 2;
    seat.recentSends.push_back(Clock::now());
    if (name == "kuzoClickedReceiver" && !declarationAt_) declarationAt_ = Clock::now();
    if (!options_.logCalls) return;
    line("\"t\":" + common::formatNumber(std::round(gameTime() * 1000) / 1000) +
         ",\"event\":\"call\",\"from\":" + jsonText(seat.tag) + ",\"name\":" + jsonText(name) +
         ",\"args\":" + jsonArray(args));
}

void MatchRun::onResult(Seat& seat, const RoundResult& result) {
    mainGame* table = seat.table();
    RoundSnapshot snap;
    snap.result = result;
    if (table) {
        snap.turnHolder = table->turnHolder();
        snap.declarer = table->exchange().declarer();
        snap.deck = table->cardDeck;
        std::sort(snap.deck.begin(), snap.deck.end());
        snap.discards = table->discardNumber;
    }
    double latency = declarationAt_ ? msSince(*declarationAt_) : 0;
    latencies.push_back(latency);
    const PointTransfer& t = result.transfer;
    line("\"event\":\"round\",\"client\":" + jsonText(seat.tag) +
         ",\"round\":" + std::to_string(result.round) +
         ",\"role\":" + jsonText(seat.client->settings().getText("playerName")) +
         ",\"declarer\":" + jsonText(snap.declarer) + ",\"row\":" + jsonText(rowName(t.row)) +
         ",\"settled\":" + (result.settled ? "true" : "false") + ",\"win\":" +
         (t.win ? "true" : "false") + ",\"amount\":" + common::formatNumber(t.amount) +
         ",\"playerPts\":" + common::formatNumber(result.playerPts) +
         ",\"oppPts\":" + common::formatNumber(result.oppPts) +
         ",\"points\":" + common::formatNumber(result.pointsAfter) +
         ",\"latency_ms\":" + common::formatNumber(std::round(latency * 100) / 100));
    seat.rounds[result.round] = std::move(snap);
    lastProgress_ = gameTime();
    Seat& other = &seat == &a_ ? b_ : a_;
    if (other.rounds.count(result.round)) {
        declarationAt_.reset();
        checkRound(result.round);
    }
}

void MatchRun::checkRound(int round) {
    const RoundSnapshot& x = a_.rounds[round];
    const RoundSnapshot& y = b_.rounds[round];
    std::vector<std::string> problems;
    if (x.turnHolder != y.turnHolder)
        problems.push_back("turn holder " + x.turnHolder + " / " + y.turnHolder);
    if (x.declarer != y.declarer) problems.push_back("declarer " + x.declarer + " / " + y.declarer);
    if (x.deck != y.deck) problems.push_back("decks differ");
    if (x.discards != y.discards) problems.push_back("discard counts differ");
    if (x.result.pointsAfter + y.result.pointsAfter != 202)
        problems.push_back("points do not add up to 202");
    if (x.result.transfer.change() != -y.result.transfer.change())
        problems.push_back("transfers are not mirrored");
    if (x.result.settled != y.result.settled) problems.push_back("one client left it unscored");
    if (!x.result.settled && !y.result.settled) ++unscored;
    rounds = std::max(rounds, round);
    if (!problems.empty()) ++disagreements;
    line("\"event\":\"check\",\"round\":" + std::to_string(round) + ",\"ok\":" +
         (problems.empty() ? "true" : "false") + ",\"problems\":" + jsonArray(problems));
}

// A real room service holds each connection to a rate of calls; the simulated players
// would exceed it, since their clock runs faster than the wall's. Stay below it.
bool MatchRun::overRate() {
    if (hub_) return false;
    const auto now = Clock::now();
    for (Seat* seat : {&a_, &b_}) {
        auto& sends = seat->recentSends;
        while (!sends.empty() && now - sends.front() > std::chrono::seconds(1)) sends.pop_front();
        if (sends.size() >= callsPerSecond) return true;
    }
    return false;
}

bool MatchRun::waiting() const {
    return undelivered_ > 0 || a_.web->inFlight() > 0 || b_.web->inFlight() > 0;
}

void MatchRun::frame(double seconds) {
    a_.client->engine().frame(seconds);
    b_.client->engine().frame(seconds);
}

void MatchRun::play() {
    if (Launcher* l = a_.launcher())
        l->joinMatchRoom("sim-" + std::to_string(options_.seed) + "-" + std::to_string(index_));
    bool bSeated = false;
    const double dt = options_.frameSeconds;
    for (;;) {
        // The clock stands still while a call or a request is out (bounded, in case a
        // member has gone and its copy never comes).
        auto waitStart = Clock::now();
        while ((waiting() && msSince(waitStart) < 5000) || overRate()) {
            frame(0);
            std::this_thread::sleep_for(std::chrono::microseconds(waiting() ? 20 : 1000));
        }
        // Seating takes a few network round trips of wall time; let the clock follow the
        // wall until both tables have their deal.
        const bool seating = !a_.launcher() || !b_.launcher() || !a_.launcher()->handshakeDone() ||
                             !b_.launcher()->handshakeDone();
        if (seating && !hub_) std::this_thread::sleep_for(std::chrono::microseconds(500));
        waitMs += msSince(waitStart);
        if (undelivered_ > 0) undelivered_ = 0;
        frame(dt);
        if (!bSeated && a_.rooms->inRoom()) {
            if (Launcher* l = b_.launcher()) l->joinMatchRoom(a_.rooms->roomName());
            bSeated = true;
        }
        const double now = gameTime();
        for (Seat* seat : {&a_, &b_})
            if (mainGame* t = seat->table()) seat->player->step(*t, now);
        scorePage* pa = a_.page();
        scorePage* pb = b_.page();
        if (pa && pb && pa->matchOver() && pb->matchOver() && a_.rounds.size() &&
            b_.rounds.size()) {
            finished = true;
            break;
        }
        if (rounds > options_.maxRounds || now - lastProgress_ > 900) break;
    }
    const RoundSnapshot* lastA = a_.rounds.empty() ? nullptr : &a_.rounds.rbegin()->second;
    std::string winner = !lastA ? "" : lastA->result.pointsAfter >= 202 ? "A" : "B";
    // One match, one winner: a client wins when its own screen ended the match won.
    auto won = [](Seat& seat) {
        const scorePage* page = seat.page();
        return page && page->matchOver() && page->lastResult() &&
               page->lastResult()->matchEnd == MatchEnd::won;
    };
    if (won(a_) && won(b_)) {
        ++disagreements;
        line("\"event\":\"check\",\"ok\":false,\"problems\":[\"both clients won the match\"]");
    }
    line("\"event\":\"match\",\"finished\":" + std::string(finished ? "true" : "false") +
         ",\"rounds\":" + std::to_string(rounds) +
         ",\"winner\":" + jsonText(finished ? winner : "") +
         ",\"game_seconds\":" + common::formatNumber(std::round(gameTime())));
}

}  // namespace

SimSummary runSimulation(const SimOptions& options, std::ostream& out) {
    SimSummary summary;
    std::shared_ptr<engine::RoomHub> hub;
    if (options.roomsUrl.empty()) hub = std::make_shared<engine::RoomHub>();
    double cpuTotal = 0, waitTotal = 0, latencyTotal = 0;
    size_t latencyCount = 0;
    for (int m = 1; m <= options.matches; ++m) {
        const double cpuStart = cpuSeconds();
        MatchRun run(options, m, out, hub);
        if (run.setUp()) run.play();
        cpuTotal += (cpuSeconds() - cpuStart) * 1000;
        waitTotal += run.waitMs;
        summary.rounds += run.rounds;
        summary.disagreements += run.disagreements;
        summary.unscoredRounds += run.unscored;
        if (run.finished)
            ++summary.matchesFinished;
        else
            ++summary.unfinished;
        for (double l : run.latencies) {
            latencyTotal += l;
            ++latencyCount;
            summary.declarationToResultMaxMs = std::max(summary.declarationToResultMaxMs, l);
        }
    }
    const double matches = std::max(1, options.matches);
    summary.cpuMsPerMatch = cpuTotal / matches;
    summary.waitMsPerMatch = waitTotal / matches;
    summary.declarationToResultMs = latencyCount ? latencyTotal / latencyCount : 0;
    auto fixed = [](double v) { return common::formatNumber(std::round(v * 100) / 100); };
    out << "{\"event\":\"summary\",\"matches\":" << options.matches
        << ",\"finished\":" << summary.matchesFinished << ",\"unfinished\":" << summary.unfinished
        << ",\"disagreements\":" << summary.disagreements << ",\"rounds\":" << summary.rounds
        << ",\"unscored_rounds\":" << summary.unscoredRounds
        << ",\"cpu_ms_per_match\":" << fixed(summary.cpuMsPerMatch)
        << ",\"wait_ms_per_match\":" << fixed(summary.waitMsPerMatch)
        << ",\"declaration_to_result_ms\":" << fixed(summary.declarationToResultMs)
        << ",\"declaration_to_result_max_ms\":" << fixed(summary.declarationToResultMaxMs) << "}\n";
    return summary;
}

}  // namespace card::kuzo::quelmar::sim
