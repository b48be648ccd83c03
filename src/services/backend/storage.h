// What the players API keeps: registered players, their collectables and their score.
// One interface so that SQLite (default) and a server database can stand behind it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace backend {

// The eight collectables, in the order in which they are uploaded and answered.
inline constexpr std::array<const char*, 8> kCollectableNames = {
    "achievement", "gold", "silver", "bronze", "gamePlayed", "gameWon", "roundPlayed", "roundWon"};

using Collectables = std::array<std::string, 8>;  // values in kCollectableNames order

struct Player {
    std::string id;
    std::string name;
    double score = 0;                  // overall score (see ranking.h)
    std::optional<double> lastPoints;  // match points of the last report, if any
};

struct RankedPlayer {
    Player player;
    long long rank = 0;  // 1 + the players ranked before: higher score, or equal and earlier
};

struct RankView {
    RankedPlayer self;
    std::vector<RankedPlayer> top;  // best first; equal scores by who reached them first
};

enum class RegisterOutcome { created, renamed };

// Every operation is atomic and durable once it returns: a write that returned has been
// committed. Implementations are safe to call from several threads.
class PlayerStore {
  public:
    virtual ~PlayerStore() = default;
    // Creates the player with score 0, or renames a known one (its score stays).
    virtual RegisterOutcome registerPlayer(const std::string& id, const std::string& name) = 0;
    virtual std::optional<Player> findPlayer(const std::string& id) = 0;
    // nullopt: unknown player, or one that never uploaded collectables.
    virtual std::optional<Collectables> collectables(const std::string& id) = 0;
    // False (and nothing written) for an unknown player.
    virtual bool saveCollectables(const std::string& id, const Collectables& values) = 0;
    // Applies a report of match points by the rule of ranking.h (0 changes nothing); a
    // score that rises is "reached" now, behind everyone already at it. False for an
    // unknown player.
    virtual bool reportScore(const std::string& id, double points) = 0;
    // reportScore, then rank: nullopt for an unknown player. The player is read once.
    virtual std::optional<RankView> reportAndRank(const std::string& id, double points,
                                                  unsigned topCount) = 0;
    // nullopt for an unknown player.
    virtual std::optional<RankView> rank(const std::string& id, unsigned topCount) = 0;
    // Whether the database answers now (the health check). Never throws.
    virtual bool reachable() = 0;
};

}  // namespace backend
