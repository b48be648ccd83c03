/*
 * Checks a call that arrives as a name and a list of strings before it becomes a CheckedCall.
 * checkCall() finds the name in the table, compares the number of arguments and then has
 * argumentProblem() look at their content; the first failure ends the check with a message and no
 * call. The order matters, because argumentProblem() indexes the list without testing its length.
 */
#include "match/call_edge.h"

#include <algorithm>
#include <array>

#include "table/card_rules.h"

namespace card::kuzo::quelmar {
namespace {

struct CallShape {
    CallKind kind;
    const char* name;
    size_t args;
};

// The one place that ties a kind to its name and argument count. A count must cover the highest
// index that argumentProblem() reads for that kind: setPlayerName reads a[4], so it needs 5.
constexpr std::array<CallShape, 8> calls{{
    {CallKind::setPlayerName, "setPlayerName", 5},
    {CallKind::restartReceiver, "restartReceiver", 1},
    {CallKind::pullDiscard, "pullDiscard", 1},
    {CallKind::dropCardReceiver, "dropCardReceiver", 2},
    {CallKind::pullFromDeckReceiver, "pullFromDeckReceiver", 2},
    {CallKind::kuzoClickedReceiver, "kuzoClickedReceiver", 5},
    {CallKind::ChatMessage, "ChatMessage", 2},
    {CallKind::roundVerdict, "roundVerdict", 3},
}};

const CallShape* shapeOf(std::string_view name) {
    // The name must match exactly, including upper and lower case.
    for (auto& shape : calls)
        if (name == shape.name) return &shape;
    return nullptr;
}

// The reason an argument list is malformed for its call, or "" when it is well-formed.
std::string argumentProblem(CallKind kind, const std::vector<std::string>& a) {
    switch (kind) {
        case CallKind::setPlayerName:
            // Only the deal and the receiver are checked; the other three arguments pass as they
            // are.
            if (!parseDeal(a[2])) return "the deal string is not 19 card codes";
            if (!isRole(a[4])) return "the receiver is not a role";
            return {};
        case CallKind::restartReceiver:
            if (!parseDeal(a[0])) return "the deal string is not 19 card codes";
            return {};
        case CallKind::pullDiscard:
            if (!isRole(a[0])) return "the sender is not a role";
            return {};
        case CallKind::dropCardReceiver:
            if (!isDropSprite(a[0])) return "the sprite is not a card";
            if (!isRole(a[1])) return "the sender is not a role";
            return {};
        case CallKind::pullFromDeckReceiver:
            if (!isCardCode(a[0])) return "the card is not a card code";
            if (!isRole(a[1])) return "the sender is not a role";
            return {};
        case CallKind::kuzoClickedReceiver:
            if (!isDeclarationCards(a[0])) return "the declared cards are not nine codes";
            if (!isGroupSizes(a[1])) return "the group sizes do not fit nine cards";
            if (!isRole(a[2])) return "the sender is not a role";
            if (!isFlag(a[3]) || !isFlag(a[4])) return "a flag is neither true nor false";
            return {};
        // Both arguments may be any text, even empty; only their number is checked.
        case CallKind::ChatMessage:
            return {};
        case CallKind::roundVerdict:
            if (!isRoundNumber(a[0])) return "the round is not a round number";
            if (!isRole(a[1])) return "the sender is not a role";
            if (!isVerdictAnswers(a[2])) return "the answers are not a verdict";
            return {};
    }
    // Reached only by a kind that has no case above.
    return "unknown call";
}

}  // namespace

const char* callName(CallKind kind) {
    for (auto& shape : calls)
        if (shape.kind == kind) return shape.name;
    return "";
}

size_t callArgCount(CallKind kind) {
    for (auto& shape : calls)
        if (shape.kind == kind) return shape.args;
    // A kind that is not in the table gives 0, just as callName() gives an empty name.
    return 0;
}

CallCheck checkCall(std::string_view name, const std::vector<std::string>& args) {
    const CallShape* shape = shapeOf(name);
    if (!shape) return {std::nullopt, "unknown call '" + std::string(name) + "'"};
    if (args.size() != shape->args)
        return {std::nullopt, std::string(shape->name) + " takes " + std::to_string(shape->args) +
                                  " arguments, got " + std::to_string(args.size())};
    if (std::string problem = argumentProblem(shape->kind, args); !problem.empty())
        return {std::nullopt, std::string(shape->name) + ": " + problem};
    // The arguments are passed on as the same strings; the values parsed during the check are not
    // kept.
    return {CheckedCall{shape->kind, args}, {}};
}

bool isDeclarationCards(std::string_view cardList) {
    // The last code needs its comma too. The test for an empty list comes first because back()
    // requires at least one character.
    if (cardList.empty() || cardList.back() != ',') return false;
    CodeList codes = splitCodes(cardList);
    // Nine entries, each followed by one ",": no empty pieces were dropped.
    if (codes.size() != static_cast<size_t>(dealtHandSize)) return false;
    if (std::count(cardList.begin(), cardList.end(), ',') != dealtHandSize) return false;
    return std::all_of(codes.begin(), codes.end(), [](auto& c) { return isCardCode(c); });
}

bool isGroupSizes(std::string_view cardPos) {
    int sum = 0;
    for (char c : cardPos) {
        // Each character is one group's size, so 0 is refused along with anything that is not a
        // digit.
        if (c < '1' || c > '9') return false;
        sum += c - '0';
    }
    // "333" adds up to 9 and passes, "54" does as well, and "334" makes 10 and fails. A smaller
    // sum is allowed, and an empty text passes with 0.
    return sum <= dealtHandSize;
}

bool isFlag(std::string_view text) {
    return text == "true" || text == "false";
}

bool isVerdictAnswers(std::string_view answers) {
    // At most 18 answers for a hand of nine. Fewer are accepted, even none.
    if (answers.size() > 2 * static_cast<size_t>(dealtHandSize)) return false;
    return std::all_of(answers.begin(), answers.end(),
                       [](char c) { return c == '1' || c == '0' || c == '?'; });
}

bool isRoundNumber(std::string_view text) {
    // Accepts "1" to "99999" and refuses "0" and "07". Five digits at most keep the number well
    // within a 32-bit int.
    if (text.empty() || text.size() > 5 || text.front() == '0') return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace card::kuzo::quelmar
