// The rules of a round's end as plain functions of data: reading a declared hand and the
// declaration payload, cutting a hand into its group words, the unused cards, the point
// transfer between the two players and the match-end decision. The score screen
// (score_page.h) applies them; nothing here touches the engine or the network.
//
// A declared hand that arrives from the other phone is outside input: the decoders below
// are the one place that checks it, and everything after them works on checked values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card::kuzo::quelmar {

using CodeList = std::vector<std::string>;

// Hand positions 0 to 8 travel; the tenth card never does.
inline constexpr int declaredHandSize = 9;
inline constexpr const char* trueFlag = "true";
inline constexpr const char* falseFlag = "false";

// "A".."Z" or "special".
bool isKnownCode(std::string_view code);

// Nine known codes and the group sizes that cut them, each size 1-9, all adding up to at
// most nine. Groups lie one after the other from position 0; the rest are ungrouped.
struct DeclaredHand {
    CodeList codes;
    std::vector<int> groupSizes;
};

// "R,E,D,S,A,N,D,G,O,": exactly nine known codes, each followed by ","; nullopt otherwise
// (a missing trailing comma, an empty entry, a tenth entry, an unknown code).
std::optional<CodeList> decodeHandCodes(std::string_view cardString);
// One digit 1-9 per group ("342"; "" for no groups) adding up to at most nine.
std::optional<std::vector<int>> decodeGroupSizes(std::string_view cardPos);
// "true" or "false", nothing else.
std::optional<bool> decodeFlag(std::string_view flag);

// A hand already split into its codes (as the table reads them) with its sizes text.
std::optional<DeclaredHand> decodeHand(const CodeList& codes, std::string_view cardPos);

// The four texts of a declaration (the cards, the group sizes, the surrender and the life
// flag), checked together.
struct DeclarationPayload {
    DeclaredHand hand;
    bool surrender = false;
    bool life = false;
};
std::optional<DeclarationPayload> decodeDeclaration(std::string_view cardString,
                                                    std::string_view cardPos,
                                                    std::string_view surrender,
                                                    std::string_view life);

// The payload texts of a hand: nine codes each followed by "," and one digit per group.
std::string handCodesText(const CodeList& codes);
std::string groupSizesDigits(const std::vector<int>& sizes);

// One group of a declared hand: where it starts, how many cards, and its word (the codes
// concatenated, so an unlettered special card reads "special" inside the word).
struct HandGroup {
    int start = 0;
    int size = 0;
    std::string word;
};
std::vector<HandGroup> groupsOf(const DeclaredHand& hand);

// The words a round looks up: the local groups in order, then the opponent's. A word that
// occurs twice is listed twice.
std::vector<std::string> roundWords(const DeclaredHand& local, const DeclaredHand& opponent);

// The codes of the cards that are not in a confirmed word: the cards of every group whose
// word is not confirmed, in position order, then the ungrouped cards.
CodeList unusedCards(const DeclaredHand& hand,
                     const std::function<bool(const std::string&)>& isConfirmed);

// Which row of the transfer table decided a round.
enum class TransferRow {
    ownSurrender,  // the local player declared by surrendering
    ownDeclarationWithoutLife,
    ownFalseDeclaration,  // the declarer has unused cards
    ownCorrectDeclaration,
    opponentSurrender,
    opponentDeclarationWithoutLife,
    opponentFalseDeclaration,
    opponentCorrectDeclaration,
};

struct PointTransfer {
    TransferRow row;
    bool win = false;  // the result shown: "win" or "lose"
    float amount = 0;  // the amount shown, never negative
    // What the local "points" change by: +amount for a win, -amount for a loss.
    float change() const { return win ? amount : -amount; }
};

// The first row that holds for the local role decides. playerPts and oppPts are the values
// of the local and the opponent's unused cards; the flags are the declarer's.
PointTransfer pointTransfer(bool localDeclared, bool surrender, bool life, float playerPts,
                            float oppPts);

inline constexpr float startingPoints = 101;
inline constexpr float allPoints = 202;

enum class MatchEnd { goesOn, lost, won };
// From the local points after a round: below 1 lost, 202 or more won.
MatchEnd matchEndFor(float points);

// The achievement counted for a match won at `level`: 3 to 9 give ids 0 to 6, any other
// level none.
std::optional<int> achievementIdForLevel(float level);

}  // namespace card::kuzo::quelmar
