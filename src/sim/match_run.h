// One simulated match: two complete headless game clients seated in one room, their
// computer players stepped frame by frame, every remote call and round result written as a
// line, and both tables compared after every round.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/game_client.h"
#include "opponent/computer_player.h"
#include "platform/room_hub.h"
#include "sim/observed_services.h"
#include "sim/round_check.h"
#include "sim/shared_web.h"
#include "sim/sim_lines.h"
#include "sim/sim_runner.h"

namespace engine {
class Scene;
}

namespace card::kuzo::quelmar {
class Launcher;
class mainGame;
class scorePage;
}  // namespace card::kuzo::quelmar

namespace card::kuzo::quelmar::sim {

using Clock = std::chrono::steady_clock;

struct Seat {
    std::string tag;
    ObservedWeb* web = nullptr;
    ObservedRooms* rooms = nullptr;
    std::unique_ptr<ObservedWeb> webOwner;
    std::unique_ptr<ObservedRooms> roomsOwner;
    std::unique_ptr<engine::RandomSource> policyRandom;
    std::unique_ptr<opponent::ComputerPlayer> player;
    std::map<int, RoundSnapshot> rounds;
    std::deque<Clock::time_point> recentSends;  // wall times of the last second's calls
    // A late deal: the game time until which this client's clock stands still while its
    // table waits for its deal (-1: none drawn for this deal yet).
    double lateUntil = -1;
    bool signedIn = false;  // registered with a session: its uploads reach its record
    std::unique_ptr<frontend::GameClient> client;  // last: goes first, while its services live

    // The parts of the client's open "mainGame" scene (nullptr before it opens).
    mainGame* table();
    Launcher* launcher();
    scorePage* page();

  private:
    // Each part is looked for once per scene and kept while its object lives: the loop
    // asks for them several times a frame.
    template <typename Part>
    struct Kept {
        engine::Scene* scene = nullptr;
        engine::Handle object;
        Part* part = nullptr;
    };
    template <typename Part>
    Part* find(Kept<Part>& kept, const char* path);
    Kept<mainGame> table_;
    Kept<Launcher> launcher_;
    Kept<scorePage> page_;
};

class MatchRun {
  public:
    MatchRun(const SimOptions& options, int index, std::ostream& out,
             std::shared_ptr<engine::RoomHub> hub, SharedWeb& web)
        : options_(options), index_(index), out_(out), hub_(std::move(hub)), sharedWeb_(web) {}

    // false when the clients could not be set up.
    bool setUp();
    void play();

    bool finished = false;
    int disagreements = 0;
    int rounds = 0;
    int unscored = 0;
    int drops = 0;
    int recordsChecked = 0;
    double waitMs = 0;
    std::vector<double> latencies;

  private:
    std::unique_ptr<engine::RoomService> makeRooms(const std::string& url);
    void prepare(Seat& seat, uint64_t seed);
    opponent::PlayStyle simulatedStyle() const;
    void registerPlayer(Seat& seat, const engine::ClientConfig& config);
    std::optional<std::string> signIn(Seat& seat);
    static const std::string& runTag();
    // One request of the seat's client, waited for (at most 5 s).
    engine::WebResponse request(Seat& seat, const std::string& url, engine::WebHeaders headers,
                                const std::string& body, bool get);
    void settleUploads();
    void checkRecords();
    void onSent(Seat& seat, const std::string& name, const std::vector<std::string>& args);
    void onResult(Seat& seat, const RoundResult& result);
    void checkRound(int round);
    bool waiting() const;
    void pause();
    bool overRate();
    static constexpr size_t callsPerSecond = 30;
    void frame(double seconds);
    bool heldBack(Seat& seat);
    void maybeDrop(Seat& seat, double seconds);
    void line(const Line& l) { writeLine(out_, l); }
    double gameTime() { return a_.client->engine().clock().gameTime(); }

    const SimOptions& options_;
    int index_;
    std::ostream& out_;
    std::shared_ptr<engine::RoomHub> hub_;
    SharedWeb& sharedWeb_;
    Seat a_, b_;
    int undelivered_ = 0;  // remote calls sent and not yet received by every member
    std::optional<Clock::time_point> declarationAt_;
    double lastProgress_ = 0;
};

}  // namespace card::kuzo::quelmar::sim
