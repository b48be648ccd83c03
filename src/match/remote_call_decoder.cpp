/*
 * Turns a call's name and text arguments into one typed RemoteCall, or into a reason for refusing
 * it. decodeRemoteCall finds the name's row in a table, compares the argument count, and then runs
 * that row's decoder. The decoders index their arguments without checking bounds, so the count has
 * to be compared first. The same table gives remoteCallName its names, which ties the row order to
 * the variant's alternatives.
 */
#include "match/remote_call_decoder.h"

#include <algorithm>
#include <array>

namespace card::kuzo::quelmar {
namespace {

using Args = std::vector<std::string>;

// Either the decoded call or the reason it does not decode.
struct Decoded {
    // Empty means refused; only then does the problem text matter.
    std::optional<RemoteCall> call;
    const char* problem = "";
};

Decoded refuse(const char* problem) {
    return {std::nullopt, problem};
}

// The deal and the receiver's role are checked here; both names and the url pass through as
// received.
Decoded decodeSetPlayerName(const Args& a) {
    auto deal = Deal::parse(a[2]);
    if (!deal) return refuse("the deal string is not 19 card codes");
    if (!isRole(a[4])) return refuse("the receiver is not a role");
    return {SetPlayerNameCall{a[0], a[1], *deal, a[3], a[4]}};
}

Decoded decodeRestartReceiver(const Args& a) {
    auto deal = Deal::parse(a[0]);
    if (!deal) return refuse("the deal string is not 19 card codes");
    return {RestartReceiverCall{*deal}};
}

Decoded decodePullDiscard(const Args& a) {
    if (!isRole(a[0])) return refuse("the sender is not a role");
    return {PullDiscardCall{a[0]}};
}

Decoded decodeDropCardReceiver(const Args& a) {
    auto sprite = DropSprite::parse(a[0]);
    if (!sprite) return refuse("the sprite is not a card");
    if (!isRole(a[1])) return refuse("the sender is not a role");
    return {DropCardReceiverCall{*sprite, a[1]}};
}

Decoded decodePullFromDeckReceiver(const Args& a) {
    auto code = CardCode::parse(a[0]);
    if (!code) return refuse("the card is not a card code");
    if (!isRole(a[1])) return refuse("the sender is not a role");
    return {PullFromDeckReceiverCall{*code, a[1]}};
}

Decoded decodeKuzoClickedReceiver(const Args& a) {
    // The sender's role travels third, between the payload's texts, so the payload skips a[2].
    DeclarationTexts payload{a[0], a[1], a[3], a[4]};
    if (!isSoundDeclaration(payload))
        return refuse("the declaration is not nine codes, group sizes and two flags");
    if (!isRole(a[2])) return refuse("the sender is not a role");
    return {KuzoClickedReceiverCall{payload, a[2]}};
}

Decoded decodeChatMessage(const Args& a) {
    return {ChatMessageCall{a[0], a[1]}};
}

// A round number as it travels: 1 to 99999, decimal, no leading zero.
std::optional<int> roundNumberOf(std::string_view text) {
    // Five digits at most keep the value within 99999 and clear of int overflow. Refusing a
    // leading zero also rules out 0 itself and leaves each number a single spelling.
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    int round = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // "407" builds up as 4, 40, 407.
        round = round * 10 + (c - '0');
    }
    return round;
}

// A round's verdict: one answer per word ('1', '0' or '?'), at most two hands of groups.
bool isVerdictAnswers(std::string_view answers) {
    // An empty text passes both checks: it is a verdict on no words.
    if (answers.size() > 2 * static_cast<size_t>(dealtHandSize)) return false;
    return std::all_of(answers.begin(), answers.end(),
                       [](char c) { return c == '1' || c == '0' || c == '?'; });
}

Decoded decodeRoundVerdict(const Args& a) {
    std::optional<int> round = roundNumberOf(a[0]);
    if (!round) return refuse("the round is not a round number");
    if (!isRole(a[1])) return refuse("the sender is not a role");
    if (!isVerdictAnswers(a[2])) return refuse("the answers are not a verdict");
    return {RoundVerdictCall{*round, a[1], a[2]}};
}

Decoded decodeRematch(const Args& a) {
    if (!isRole(a[0])) return refuse("the sender is not a role");
    // Only the two exact words get past this line, so in the result a false ask can only mean
    // "no".
    if (a[1] != "ask" && a[1] != "no") return refuse("the answer is neither ask nor no");
    return {RematchCall{a[0], a[1] == "ask"}};
}

Decoded decodeRematchReady(const Args& a) {
    if (!isRole(a[0])) return refuse("the sender is not a role");
    return {RematchReadyCall{a[0]}};
}

// One row per call: its wire name, the exact argument count, and the decoder that may rely on that
// count.
struct CallShape {
    const char* name;
    size_t args;
    Decoded (*decode)(const Args&);
};

// In the order of RemoteCall's alternatives, so that remoteCallName can index it.
constexpr std::array<CallShape, std::variant_size_v<RemoteCall>> shapes{{
    {"setPlayerName", 5, decodeSetPlayerName},
    {"restartReceiver", 1, decodeRestartReceiver},
    {"pullDiscard", 1, decodePullDiscard},
    {"dropCardReceiver", 2, decodeDropCardReceiver},
    {"pullFromDeckReceiver", 2, decodePullFromDeckReceiver},
    {"kuzoClickedReceiver", 5, decodeKuzoClickedReceiver},
    {"ChatMessage", 2, decodeChatMessage},
    {"roundVerdict", 3, decodeRoundVerdict},
    {"rematch", 2, decodeRematch},
    {"rematchReady", 1, decodeRematchReady},
}};

// Names match exactly, including case; a null result means the call is unknown.
const CallShape* shapeOf(std::string_view name) {
    for (auto& shape : shapes)
        if (name == shape.name) return &shape;
    return nullptr;
}

}  // namespace

RemoteCallDecoding decodeRemoteCall(std::string_view name, const std::vector<std::string>& args) {
    const CallShape* shape = shapeOf(name);
    if (!shape) return {std::nullopt, "unknown call '" + std::string(name) + "'"};
    if (args.size() != shape->args)
        return {std::nullopt, std::string(shape->name) + " takes " + std::to_string(shape->args) +
                                  " arguments, got " + std::to_string(args.size())};
    Decoded decoded = shape->decode(args);
    // The call's name is put before the decoder's reason, as in "rematch: the answer is neither
    // ask nor no".
    if (!decoded.call) return {std::nullopt, std::string(shape->name) + ": " + decoded.problem};
    return {std::move(decoded.call), {}};
}

const char* remoteCallName(const RemoteCall& call) {
    // The variant's index picks the row: a PullDiscardCall is the third alternative, index 2, and
    // gives "pullDiscard". A new alternative therefore needs its row at the same position.
    return shapes[call.index()].name;
}

}  // namespace card::kuzo::quelmar
