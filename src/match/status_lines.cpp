#include "match/status_lines.h"

#include <array>
#include <utility>

namespace card::kuzo::quelmar {

std::string statusLine(std::string_view status) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> lines{{
        {"connecting", "Connecting to the game server\u2026"},
        {"connected", "Looking for an opponent\u2026"},
        {"randomRoom", "Looking for an opponent\u2026"},
        {"randomRoomJoin", "Looking for an opponent\u2026"},
        {"lobbyJoin", "Looking for your friend's game\u2026"},
        {"roomJoinFailed", "Opening a table\u2026"},
        {"randomRoomiscreated", "Waiting for an opponent\u2026"},
        {"setPlayerName", "Opponent found: the match begins"},
    }};
    for (const auto& [name, line] : lines)
        if (status == name) return std::string(line);
    // A personal room: "<room>NewRoom" when it is joined, "newRoom<room>" when made.
    if (status.starts_with("newRoom")) return "Waiting for your friend\u2026";
    if (status.ends_with("NewRoom")) return "Joining your friend's game\u2026";
    return {};
}

std::string shownName(std::string_view nickname) {
    if (nickname.empty() || nickname == "player1" || nickname == "player2") return guestName;
    return std::string(nickname);
}

}  // namespace card::kuzo::quelmar
