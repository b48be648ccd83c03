// The shape check of the remote calls that arrive from the other phone: the seven call
// names, their argument counts and what each argument must look like. Anything that does
// not pass is refused here, with the reason, before a handler sees it; the handlers then
// only decide by roles and by the table's state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card::kuzo::quelmar {

enum class CallKind {
    setPlayerName,
    restartReceiver,
    pullDiscard,
    dropCardReceiver,
    pullFromDeckReceiver,
    kuzoClickedReceiver,
    ChatMessage,
    roundVerdict,
};

// The call's name on the wire ("setPlayerName", ...).
const char* callName(CallKind kind);
// The number of text arguments the call carries.
size_t callArgCount(CallKind kind);

struct CheckedCall {
    CallKind kind;
    std::vector<std::string> args;  // exactly callArgCount(kind), each well-formed
};

struct CallCheck {
    std::optional<CheckedCall> call;  // set when the call passes
    std::string reason;               // why it was refused otherwise
};

// Checks a received call against the protocol: a known name, the right number of
// arguments, roles that are roles, deal strings of 19 known codes, known card codes and
// drop sprites, declaration payloads of nine codes with one-digit group sizes summing to
// at most nine, and "true"/"false" flags.
CallCheck checkCall(std::string_view name, const std::vector<std::string>& args);

// A declaration payload's shape: nine known codes (each followed by ","), group sizes as
// digits 1-9 that add up to at most nine.
bool isDeclarationCards(std::string_view cardList);
bool isGroupSizes(std::string_view cardPos);
bool isFlag(std::string_view text);
// A round's verdict: one answer per word ('1', '0' or '?'), at most two hands of groups.
bool isVerdictAnswers(std::string_view answers);
// A round number as it travels: 1 to 99999, decimal, no leading zero.
bool isRoundNumber(std::string_view text);

}  // namespace card::kuzo::quelmar
