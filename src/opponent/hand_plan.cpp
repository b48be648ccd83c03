#include "opponent/hand_plan.h"

#include <bit>
#include <cassert>

#include "table/card_rules.h"

namespace card::kuzo::quelmar::opponent {
namespace {

constexpr int lifeBonus = 15;  // what a standing life is worth beyond its cards' values

int lowestPosition(CardSet cards) {
    return std::countr_zero(static_cast<unsigned>(cards));
}

}  // namespace

const LetterValues& cardValues() {
    static const LetterValues values = [] {
        LetterValues v;
        setWordPt(v);
        return v;
    }();
    return values;
}

HandAnalysis::HandAnalysis(std::vector<std::string> codes, const AnagramIndex& index,
                           const LetterValues& values)
    : codes_(std::move(codes)) {
    assert(codes_.size() <= 10 && "a hand holds at most ten cards");
    for (size_t i = 0; i < codes_.size(); ++i) {
        const std::string& code = codes_[i];
        values_.push_back(calculatePoints({code}, values));
        if (code == specialCode) specials_ |= static_cast<CardSet>(1u << i);
    }
    findCandidates(index);
    coverEveryHand();
}

float HandAnalysis::valueOf(CardSet cards) const {
    float sum = 0;
    for (size_t i = 0; i < codes_.size(); ++i)
        if (cards & (1u << i)) sum += values_[i];
    return sum;
}

void HandAnalysis::findCandidates(const AnagramIndex& index) {
    const unsigned hands = 1u << codes_.size();
    for (unsigned m = 1; m < hands; ++m) {
        const int size = std::popcount(m);
        if (size < shortestWord || size > longestWord) continue;
        std::string letters;
        int blanks = 0;
        bool usable = true;
        for (size_t i = 0; i < codes_.size() && usable; ++i) {
            if (!(m & (1u << i))) continue;
            const std::string& code = codes_[i];
            if (code == specialCode)
                ++blanks;
            else if (code.size() == 1 && code[0] >= 'A' && code[0] <= 'Z')
                letters.push_back(code[0]);
            else
                usable = false;
        }
        if (!usable || blanks > 2) continue;
        if (auto spelling = index.spell(letters, blanks))
            candidates_.push_back(
                {static_cast<CardSet>(m), std::move(*spelling), valueOf(static_cast<CardSet>(m))});
    }
}

void HandAnalysis::coverEveryHand() {
    const size_t hands = size_t{1} << codes_.size();
    std::vector<std::vector<int>> byLowest(codes_.size());
    for (size_t k = 0; k < candidates_.size(); ++k)
        byLowest[static_cast<size_t>(lowestPosition(candidates_[k].cards))].push_back(
            static_cast<int>(k));
    best_.assign(hands, 0);
    bestWord_.assign(hands, -1);
    for (size_t m = 1; m < hands; ++m) {
        const CardSet cards = static_cast<CardSet>(m);
        const int low = lowestPosition(cards);
        // Either the lowest card stays outside every word...
        best_[m] = best_[m & (m - 1)];
        bestWord_[m] = -1;
        // ...or it is in the word that starts the cover.
        for (int k : byLowest[static_cast<size_t>(low)]) {
            const Candidate& c = candidates_[static_cast<size_t>(k)];
            if ((c.cards & cards) != c.cards) continue;
            const float value = c.value + best_[m & ~static_cast<size_t>(c.cards)];
            if (value > best_[m]) {
                best_[m] = value;
                bestWord_[m] = k;
            }
        }
    }
}

PlannedWord HandAnalysis::placed(const Candidate& c) const {
    PlannedWord word{c.spelling.word, {}, {}};
    CardSet left = c.cards;
    std::string blanks = c.spelling.blankLetters;
    for (char letter : c.spelling.word) {
        const std::string code(1, letter);
        int position = -1;
        for (size_t i = 0; i < codes_.size(); ++i)
            if ((left & (1u << i)) && codes_[i] == code) {
                position = static_cast<int>(i);
                break;
            }
        if (position < 0) {  // a special card stands for this letter
            const size_t blank = blanks.find(letter);
            assert(blank != std::string::npos && "a word's letters come from its cards");
            blanks.erase(blank, 1);
            position = lowestPosition(left & specials_);
            word.specialAs[position] = code;
        }
        left = static_cast<CardSet>(left & ~(1u << position));
        word.positions.push_back(position);
    }
    return word;
}

void HandAnalysis::addCover(HandPlan& plan, CardSet cards) const {
    while (cards) {
        const int k = bestWord_[cards];
        if (k < 0) {
            cards = static_cast<CardSet>(cards & (cards - 1));
            continue;
        }
        const Candidate& c = candidates_[static_cast<size_t>(k)];
        plan.words.push_back(placed(c));
        plan.covered += std::popcount(static_cast<unsigned>(c.cards));
        plan.coveredValue += c.value;
        cards = static_cast<CardSet>(cards & ~c.cards);
    }
}

HandPlan HandAnalysis::bestPlan(CardSet kept, int level) const {
    assert((kept & ~allCards()) == 0 && "kept cards are cards of the hand");
    float bestScore = best_[kept];
    const Candidate* life = nullptr;
    for (const Candidate& c : candidates_) {
        if (std::popcount(static_cast<unsigned>(c.cards)) != level) continue;
        if ((c.cards & kept) != c.cards || (c.cards & specials_)) continue;
        const float score = c.value + lifeBonus + best_[kept & ~c.cards];
        if (score > bestScore) {
            bestScore = score;
            life = &c;
        }
    }
    HandPlan plan;
    CardSet rest = kept;
    if (life) {
        plan.hasLife = true;
        plan.words.push_back(placed(*life));
        plan.covered = level;
        plan.coveredValue = life->value;
        rest = static_cast<CardSet>(kept & ~life->cards);
    }
    addCover(plan, rest);
    plan.unusedValue = valueOf(kept) - plan.coveredValue;
    plan.complete = plan.hasLife && plan.covered == std::popcount(static_cast<unsigned>(kept));
    return plan;
}

}  // namespace card::kuzo::quelmar::opponent
