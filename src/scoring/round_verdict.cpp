/*
 * Turns per-word answers into text and back, merges two phones' answers and works out the round's
 * result from them. Text from the other phone goes through decodeVerdict, then inLocalOrder, then
 * mergeVerdicts, and the merged list goes to settleRound, which runs evaluate twice and compares
 * the outcomes. Nothing is kept between calls; the lists are tied together by index alone, so each
 * step relies on the order the previous one left.
 */
#include "scoring/round_verdict.h"

namespace card::kuzo::quelmar {
namespace {

bool isAnswer(char c) {
    return c == '1' || c == '0' || c == '?';
}

// The hand's unused cards when each group `k` counts as confirmed by `confirmed(k)`.
template <typename Confirmed>
CodeList unusedOf(const DeclaredHand& hand, Confirmed confirmed) {
    // With sizes 3 and 4 and only the first group confirmed, positions 0 to 2 are skipped, 3 to 6
    // are added by the loop and 7 and 8 by the tail.
    const int count = static_cast<int>(hand.codes.size());
    CodeList unused;
    int grouped = 0;
    const std::vector<HandGroup> groups = groupsOf(hand);
    for (size_t k = 0; k < groups.size(); ++k) {
        // Set before the confirmed check, so that the tail below starts after the last group even
        // when that group is confirmed. Without groups it stays 0 and the whole hand is unused.
        grouped = groups[k].start + groups[k].size;
        if (confirmed(k)) continue;
        for (int i = groups[k].start; i < grouped && i < count; ++i)
            unused.push_back(hand.codes[i]);
    }
    for (int i = grouped; i < count; ++i) unused.push_back(hand.codes[i]);
    return unused;
}

SettledRound evaluate(const DeclaredHand& local, const DeclaredHand& opponent,
                      const WordAnswers& answers, bool unknownConfirms, bool localDeclared,
                      bool surrender, bool life, const LetterValues& values) {
    const size_t localWords = local.groupSizes.size();
    auto confirmedAt = [&](size_t index) {
        // A word without an entry counts as not confirmed, even when unknownConfirms is true.
        if (index >= answers.size()) return false;
        if (answers[index] == WordAnswer::unknown) return unknownConfirms;
        return answers[index] == WordAnswer::confirmed;
    };
    SettledRound round;
    round.playerUnusedCard = unusedOf(local, [&](size_t k) { return confirmedAt(k); });
    // The opponent's group k is entry localWords + k, because the answers list the local words
    // first.
    round.oppUnusedCard = unusedOf(opponent, [&](size_t k) { return confirmedAt(localWords + k); });
    round.playerPts = calculatePoints(round.playerUnusedCard, values);
    round.oppPts = calculatePoints(round.oppUnusedCard, values);
    round.transfer = pointTransfer(localDeclared, surrender, life, round.playerPts, round.oppPts);
    return round;
}

}  // namespace

std::string verdictText(const WordAnswers& answers) {
    std::string text;
    for (WordAnswer a : answers) text += static_cast<char>(a);
    return text;
}

std::optional<WordAnswers> decodeVerdict(std::string_view text, size_t words) {
    if (text.size() != words || words > maxVerdictAnswers) return std::nullopt;
    WordAnswers answers;
    for (char c : text) {
        // Must come before the cast, which would otherwise turn any character into a WordAnswer.
        if (!isAnswer(c)) return std::nullopt;
        answers.push_back(static_cast<WordAnswer>(c));
    }
    return answers;
}

WordAnswers mergeVerdicts(const WordAnswers& own, const WordAnswers& other) {
    if (own.size() != other.size()) return own;
    WordAnswers merged;
    for (size_t i = 0; i < own.size(); ++i) {
        // Own "1?1" with other "?00" merges to "100": the first two entries each have one known
        // answer, and the last is a conflict, which refuses the word.
        if (own[i] == WordAnswer::unknown)
            merged.push_back(other[i]);
        else if (other[i] == WordAnswer::unknown || other[i] == own[i])
            merged.push_back(own[i]);
        else
            merged.push_back(WordAnswer::refused);
    }
    return merged;
}

WordAnswers inVerdictOrder(const WordAnswers& localFirst, size_t localWords, bool localIsPlayer1) {
    if (localIsPlayer1 || localWords > localFirst.size()) return localFirst;
    // Rotates the list left by localWords: with two local words, "110" becomes "011".
    WordAnswers out(localFirst.begin() + static_cast<long>(localWords), localFirst.end());
    out.insert(out.end(), localFirst.begin(), localFirst.begin() + static_cast<long>(localWords));
    return out;
}

WordAnswers inLocalOrder(const WordAnswers& verdictOrder, size_t localWords, bool localIsPlayer1) {
    if (localIsPlayer1 || localWords > verdictOrder.size()) return verdictOrder;
    // player2's words are the last localWords entries of the verdict.
    const size_t opponentWords = verdictOrder.size() - localWords;
    // Rotating by the opponent's count undoes the first rotation: "011" with two local words
    // rotates by one, back to "110".
    return inVerdictOrder(verdictOrder, opponentWords, false);
}

std::optional<SettledRound> settleRound(const DeclaredHand& local, const DeclaredHand& opponent,
                                        const WordAnswers& answers, bool localDeclared,
                                        bool surrender, bool life, const LetterValues& values) {
    SettledRound hopeful =
        evaluate(local, opponent, answers, true, localDeclared, surrender, life, values);
    SettledRound doubtful =
        evaluate(local, opponent, answers, false, localDeclared, surrender, life, values);
    // Unused points only grow as words fail, so the two extremes bound every other case.
    if (hopeful.transfer.row != doubtful.transfer.row ||
        hopeful.transfer.amount != doubtful.transfer.amount)
        return std::nullopt;
    // Row and amount can agree while the unused cards differ, so the choice matters: this one
    // lists the cards of unanswered words as unused.
    return doubtful;
}

}  // namespace card::kuzo::quelmar
