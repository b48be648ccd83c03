// Why a round ended as it did, in the player's own words: the line the score screen shows
// under the result, so that no result is a bare number.
#pragma once

#include <string>

#include "scoring/round_rules.h"

namespace card::kuzo::quelmar {

// The reason of a settled round, from the local player's side, with its signed amount
// ("No life −100", "Unused cards −14", "Opponent surrendered +20").
std::string roundReason(const PointTransfer& transfer);

// The match ended because the other player left the room.
inline constexpr const char* opponentLeftReason = "Opponent left: you win";
// No dictionary answered for a word that decides the round: nothing moved.
inline constexpr const char* unscoredReason = "Dictionary unreachable: no points moved";

}  // namespace card::kuzo::quelmar
