// Decodes the remote calls that arrive from the other phone: the game's call names, their
// argument counts and what each argument must look like. A call that passes becomes one
// typed value (its deal, card code, sprite and declaration parsed once, here); anything
// else is refused with the reason before a handler sees it. The handlers then only decide
// by roles and by the table's state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "table/card_rules.h"
#include "table/declaration_exchange.h"

namespace card::kuzo::quelmar {

// Each call's fields carry the names of its handler's parameters. Roles are texts that are
// known to be "player1" or "player2".
struct SetPlayerNameCall {
    std::string player1Name, player2Name;
    Deal cardString;
    std::string url;
    std::string receiver;
};
struct RestartReceiverCall {
    Deal cardString;
};
struct PullDiscardCall {
    std::string whichPlayer;
};
struct DropCardReceiverCall {
    DropSprite spriteName;
    std::string whichPlayer;
};
struct PullFromDeckReceiverCall {
    CardCode cardName;
    std::string whichPlayer;
};
struct KuzoClickedReceiverCall {
    DeclarationTexts payload;  // nine codes, group sizes and the surrender and life flags
    std::string whichPlayer;
};
struct ChatMessageCall {
    std::string a, b;
};

struct RoundVerdictCall {
    int round;  // 1 to 99999
    std::string whichPlayer;
    std::string answers;  // one '1', '0' or '?' per word, at most two hands of groups
};

// At a match's end: the sender asks for a rematch in the same room, or turns it down.
struct RematchCall {
    std::string whichPlayer;
    bool ask;  // "ask" on the wire; "no" turns it down
};
// The sender's table for the rematch is up and can take a deal.
struct RematchReadyCall {
    std::string whichPlayer;
};

using RemoteCall =
    std::variant<SetPlayerNameCall, RestartReceiverCall, PullDiscardCall, DropCardReceiverCall,
                 PullFromDeckReceiverCall, KuzoClickedReceiverCall, ChatMessageCall,
                 RoundVerdictCall, RematchCall, RematchReadyCall>;

struct RemoteCallDecoding {
    std::optional<RemoteCall> call;  // set when the call decodes
    std::string reason;              // why it was refused otherwise
};

// Decodes a received call: a known name, the right number of arguments, roles that are
// roles, deal strings of 19 known codes, known card codes and drop sprites, a sound
// declaration payload (isSoundDeclaration) and "true"/"false" flags, round numbers of 1 to
// 99999 written without a leading zero, verdict answers of '1', '0' and '?', and rematch
// answers "ask" and "no".
RemoteCallDecoding decodeRemoteCall(std::string_view name, const std::vector<std::string>& args);

// The wire name of a decoded call ("setPlayerName", ...).
const char* remoteCallName(const RemoteCall& call);

}  // namespace card::kuzo::quelmar
