// How the two phones agree on a round's result when their dictionaries do not answer
// alike. Each phone looks up every word of the round (with retries) and sends the other
// its verdict: one answer per word, in the order of player1's groups then player2's.
// Both phones then merge the same two verdicts into the same answers, so they settle the
// round alike: the transfer is made when the answers decide it, and nothing moves on
// either phone when a word that matters has no answer on both.
//
// Plain functions of data; the score screen (score_page.h) applies them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scoring/round_rules.h"
#include "scoring/word_rules.h"

namespace card::kuzo::quelmar {

// One phone's answer for one word. The characters are the verdict's text on the wire.
enum class WordAnswer : char { confirmed = '1', refused = '0', unknown = '?' };
using WordAnswers = std::vector<WordAnswer>;

// A verdict never holds more answers than two hands have groups.
inline constexpr size_t maxVerdictAnswers = 2 * declaredHandSize;

std::string verdictText(const WordAnswers& answers);
// Exactly `words` characters, each '1', '0' or '?'; nullopt otherwise.
std::optional<WordAnswers> decodeVerdict(std::string_view text, size_t words);

// Per word: an answer known on one phone stands; two known answers confirm the word only
// when both do (a word counts when it holds on both dictionaries); no answer on either
// stays unknown. Symmetric, so both phones get the same result. Lists of different
// lengths give the first one unchanged.
WordAnswers mergeVerdicts(const WordAnswers& own, const WordAnswers& other);

// The answers of a round in the verdict's order (player1's groups first) from the local
// ones (the local groups first, as the score screen looks them up), and back.
WordAnswers inVerdictOrder(const WordAnswers& localFirst, size_t localWords, bool localIsPlayer1);
WordAnswers inLocalOrder(const WordAnswers& verdictOrder, size_t localWords, bool localIsPlayer1);

struct SettledRound {
    CodeList playerUnusedCard, oppUnusedCard;  // unknown words counted as unused
    float playerPts = 0, oppPts = 0;
    PointTransfer transfer{};
};

// The round's transfer from the merged answers (local words first, then the opponent's,
// as roundWords lists them). Unknown answers are tried both ways: when the transfer is the
// same either way (a surrender, a missing life, a declarer's card that is surely unused)
// the round settles; otherwise nullopt, and no points move.
std::optional<SettledRound> settleRound(const DeclaredHand& local, const DeclaredHand& opponent,
                                        const WordAnswers& answers, bool localDeclared,
                                        bool surrender, bool life, const LetterValues& values);

}  // namespace card::kuzo::quelmar
