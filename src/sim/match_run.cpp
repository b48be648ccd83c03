#include "sim/match_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <thread>

#include "account/backend_api.h"
#include "account/server_manager.h"
#include "account/upload_queue.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "opponent/shared_words.h"
#include "platform/room_client_ws.h"
#include "platform/scene.h"
#include "platform/web_client_curl.h"
#include "scoring/score_page.h"
#include "sim/sim_sign_in.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar::sim {
namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool wonMatch(Seat& seat) {
    const scorePage* page = seat.page();
    return page && page->matchOver() && page->lastResult() &&
           page->lastResult()->matchEnd == MatchEnd::won;
}

// A counter as the backend keeps it ("3"); nullopt for anything else.
std::optional<double> wholeNumber(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

template <typename Part>
Part* Seat::find(Kept<Part>& kept, const char* path) {
    engine::Scene* scene = client->engine().scene();
    if (kept.part && kept.scene == scene && kept.object) return kept.part;
    engine::GameObject* o = scene ? scene->find(path) : nullptr;
    kept = {scene, o, o ? o->get<Part>() : nullptr};
    return kept.part;
}

mainGame* Seat::table() {
    return find(table_, "mainGame");
}

Launcher* Seat::launcher() {
    return find(launcher_, "mainGame/launch");
}

scorePage* Seat::page() {
    return find(page_, "mainGame/scorePage");
}

std::unique_ptr<engine::RoomService> MatchRun::makeRooms(const std::string& url) {
    if (hub_) return std::make_unique<engine::HubRoomService>(hub_);
    auto address = engine::parseRoomAddress(url);
    if (!address) return nullptr;
    return std::make_unique<engine::WsRoomService>(*address,
                                                   engine::WsRoomTrust{options_.roomsCaFile});
}

bool MatchRun::setUp() {
    a_.tag = "A";
    b_.tag = "B";
    for (Seat* seat : {&a_, &b_}) {
        const std::string& url =
            seat == &b_ && !options_.roomsUrlB.empty() ? options_.roomsUrlB : options_.roomsUrl;
        auto rooms = makeRooms(url);
        if (!rooms) {
            line(errorLine(index_, "unreadable rooms address " + url));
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
        const std::string& dictionary =
            seat == &a_ ? options_.dictionaryUrlA : options_.dictionaryUrlB;
        std::unique_ptr<engine::WebClient> web =
            sharedWeb_.phone(options_.keepLookups && dictionary.empty());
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

engine::WebResponse MatchRun::request(Seat& seat, const std::string& url,
                                      engine::WebHeaders headers, const std::string& body,
                                      bool get) {
    // Shared with the completion, which may come after the wait has given up.
    auto answer = std::make_shared<std::optional<engine::WebResponse>>();
    auto done = [answer](engine::WebResponse r) { *answer = std::move(r); };
    if (get)
        seat.web->download(url, done);
    else
        seat.web->post(url, std::move(headers), body.empty() ? account::kDummyBody : body, done);
    const auto start = Clock::now();
    while (!*answer && msSince(start) < 5000) {
        seat.web->poll();
        if (!*answer) sharedWeb_.waitForAnswer(std::chrono::milliseconds(20));
    }
    return answer->value_or(engine::WebResponse{false, 0, {}, "no answer within 5 s", {}});
}

// The players API knows the simulated players, so their score uploads are answered: with
// an identity provider each signs in first and registers with its ID token, and the
// session token answered goes with its writes, as the game's sign-in screen does it.
void MatchRun::registerPlayer(Seat& seat, const engine::ClientConfig& config) {
    engine::SettingsStore& s = seat.client->settings();
    engine::WebHeaders headers{{"api-key", config.apiKey}};
    if (!options_.idIssuer.empty()) {
        auto idToken = signIn(seat);
        if (!idToken) return;
        headers.emplace_back(account::kIdTokenHeader, *idToken);
    }
    const std::string url = account::createDataUrl(
        playersBaseUrl(config), "user-register",
        {{"fb_id", s.getText("fb_id")}, {"f_name", s.getText("displayName")}, {"score", "0"}});
    const engine::WebResponse answer = request(seat, url, std::move(headers), {}, false);
    const std::string session = answer.ok ? answer.header(account::kSessionTokenHeader) : "";
    if (!options_.idIssuer.empty() && session.empty()) {
        line(errorLine(index_, "player " + seat.tag + " not registered: " + answer.error));
        return;
    }
    if (!session.empty())
        seat.client->credentials().set(engine::Credentials::sessionTokenKey, session);
    seat.signedIn = !session.empty();
}

// Each run's players are accounts of their own: records of an earlier run, with the same
// seed, do not add to theirs.
const std::string& MatchRun::runTag() {
    static const std::string tag = [] {
        std::random_device device;
        engine::RandomSource random((static_cast<uint64_t>(device()) << 32) | device());
        std::string t;
        for (int i = 0; i < 8; ++i) t.push_back("0123456789abcdef"[random.range(0, 16)]);
        return t;
    }();
    return tag;
}

std::optional<std::string> MatchRun::signIn(Seat& seat) {
    std::random_device device;
    engine::RandomSource random((static_cast<uint64_t>(device()) << 32) | device());
    const std::string name = "sim" + runTag() + "m" + std::to_string(index_) + seat.tag;
    auto blocking = [this, &seat](const std::string& url, engine::WebHeaders headers,
                                  const std::string& body, bool get) {
        return request(seat, url, std::move(headers), body, get);
    };
    SignedIn signedIn = signInAs(blocking, {options_.idIssuer, options_.idClientId}, name, random);
    const std::string& subject = signedIn.subject;
    if (!signedIn.idToken) {
        line(errorLine(index_, "player " + seat.tag + " not signed in: " + signedIn.error));
        return std::nullopt;
    }
    seat.client->settings().setText("fb_id", options_.idProvider + ":" + subject);
    return signedIn.idToken;
}

void MatchRun::onSent(Seat& seat, const std::string& name, const std::vector<std::string>& args) {
    // Every call reaches both members, the sender included.
    undelivered_ += 2;
    seat.recentSends.push_back(Clock::now());
    if (name == "kuzoClickedReceiver" && !declarationAt_) declarationAt_ = Clock::now();
    if (!options_.logCalls) return;
    line(callLine(index_, gameTime(), seat.tag, name, args));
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
    line(roundLine(index_, seat.tag, result, seat.client->settings().getText("playerName"),
                   snap.declarer, latency));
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
    std::vector<std::string> problems = roundProblems(x, y);
    if (!x.result.settled && !y.result.settled) ++unscored;
    rounds = std::max(rounds, round);
    if (!problems.empty()) ++disagreements;
    line(checkLine(index_, round, problems));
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

// The clock stands still while the network owes a client something, and while a dropped
// connection comes back: a phone's game time passes only as fast as its network.
bool MatchRun::waiting() const {
    return undelivered_ > 0 || a_.web->inFlight() > 0 || b_.web->inFlight() > 0 ||
           a_.rooms->reconnecting() || b_.rooms->reconnecting();
}

// Until the next look at the network. On the hub a frame delivers every call and brings a
// dropped connection back, so only web answers take time, and the web says when one came.
void MatchRun::pause() {
    if (!waiting() && overRate())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    else if (!hub_)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    else if (a_.web->inFlight() > 0 || b_.web->inFlight() > 0)
        sharedWeb_.waitForAnswer(std::chrono::milliseconds(20));
}

void MatchRun::frame(double seconds) {
    a_.client->engine().frame(seconds);
    b_.client->engine().frame(heldBack(b_) ? 0 : seconds);
}

// The dropped-connection fault: now and then a client's connection goes, wherever the match
// stands; the client comes back by itself and resumes its place.
void MatchRun::maybeDrop(Seat& seat, double seconds) {
    if (options_.dropsPerMinute <= 0 || seconds <= 0 || !seat.rooms->inRoom()) return;
    const int perMillion = static_cast<int>(options_.dropsPerMinute * seconds / 60 * 1e6);
    if (seat.policyRandom->range(0, 1000000) >= perMillion) return;
    ++drops;
    seat.rooms->dropConnection();
}

// The late-deal fault: before each of its deals, client B's clock stands still for a
// random while (up to the option's seconds of A's game time), as a phone that waits for a
// picture would, while A plays on. What A sends meanwhile must wait for B's deal.
bool MatchRun::heldBack(Seat& seat) {
    mainGame* table = seat.table();
    if (options_.lateDealSeconds <= 0 || !table || table->dealShown()) {
        seat.lateUntil = -1;
        return false;
    }
    if (seat.lateUntil < 0) {
        const int tenths = static_cast<int>(options_.lateDealSeconds * 10);
        seat.lateUntil = gameTime() + seat.policyRandom->range(0, tenths + 1) / 10.0;
    }
    return gameTime() < seat.lateUntil;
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
            pause();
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
        for (Seat* seat : {&a_, &b_}) {
            if (mainGame* t = seat->table()) seat->player->step(*t, now);
            maybeDrop(*seat, dt);
        }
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
    if (wonMatch(a_) && wonMatch(b_)) {
        ++disagreements;
        line(checkLine(index_, std::nullopt, {"both clients won the match"}));
    }
    line(matchLine(index_, finished, rounds, finished ? winner : "", gameTime()));
    if (finished && a_.signedIn && b_.signedIn) {
        settleUploads();
        checkRecords();
    }
}

// The match's result travels through each client's upload queue: frames go on until both
// queues are empty (at most 10 s of the wall, as a phone left open on its score screen).
void MatchRun::settleUploads() {
    const auto start = Clock::now();
    auto settled = [this] {
        return a_.client->uploads().waiting() == 0 && b_.client->uploads().waiting() == 0 &&
               !waiting();
    };
    while (!settled() && msSince(start) < 10000) {
        frame(waiting() ? 0 : options_.frameSeconds);
        pause();
    }
}

// Both records at the backend as the match left them: one game played each (the players
// are new), one won by the client whose screen ended the match won.
void MatchRun::checkRecords() {
    std::vector<std::string> problems;
    for (Seat* seat : {&a_, &b_}) {
        const engine::ClientConfig& config = seat->client->config();
        const std::string url = account::collectablesDownloadUrl(
            playersBaseUrl(config), seat->client->settings().getText("fb_id"));
        const engine::WebResponse answer =
            request(*seat, url, {{"api-key", config.apiKey}}, {}, false);
        const account::CollectablesReading record = account::readCollectables(answer.text);
        std::optional<double> played, won;
        for (const auto& [name, value] : record.values) {
            if (name == "gamePlayed") played = wholeNumber(value);
            if (name == "gameWon") won = wholeNumber(value);
        }
        const double expectedWon = wonMatch(*seat) ? 1 : 0;
        ++recordsChecked;
        if (answer.ok && record.statusOk && played == 1.0 && won == expectedWon) continue;
        problems.push_back(
            "backend record of " + seat->tag + ": " +
            (played && won ? std::to_string(static_cast<int>(*played)) + " played, " +
                                 std::to_string(static_cast<int>(*won)) + " won"
                           : "none (" + answer.error + ")") +
            "; the match gave 1 played, " + std::to_string(static_cast<int>(expectedWon)) + " won");
    }
    if (!problems.empty()) ++disagreements;
    line(recordsLine(index_, problems));
}

}  // namespace card::kuzo::quelmar::sim
