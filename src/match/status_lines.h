// What the player reads while a match is found and started. Matchmaking reports its steps
// by internal status names ("randomRoomiscreated", "setPlayerName", ...), and a room knows
// its players by nickname; neither reaches the screen as it is.
#pragma once

#include <string>
#include <string_view>

namespace card::kuzo::quelmar {

// The player's line for a matchmaking status; "" for anything that is not a step of its
// own (a picture address, an unknown name), so that nothing internal is ever shown.
std::string statusLine(std::string_view status);

// The name shown for a player: the nickname from the match, or "Guest" when there is none
// or only a role ("player1", "player2") stands in for it.
std::string shownName(std::string_view nickname);

inline constexpr const char* guestName = "Guest";

}  // namespace card::kuzo::quelmar
