#include "opponent/hand_plan.h"

#include <algorithm>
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
    : HandAnalysis(std::move(codes), index, values, nullptr) {}

HandAnalysis::HandAnalysis(std::vector<std::string> codes, const AnagramIndex& index,
                           const LetterValues& values, const HandAnalysis* earlier)
    : codes_(std::move(codes)) {
    assert(codes_.size() <= 10 && "a hand holds at most ten cards");
    for (size_t i = 0; i < codes_.size(); ++i) {
        const std::string& code = codes_[i];
        values_.push_back(calculatePoints({code}, values));
        if (code == specialCode) specials_ |= static_cast<CardSet>(1u << i);
    }
    const size_t n = codes_.size();
    if (earlier && earlier->codes_ == codes_ && earlier->values_ == values_) {
        candidates_ = earlier->candidates_;
        best_ = earlier->best_;
        bestWord_ = earlier->bestWord_;
        return;
    }
    const bool sameButLast =
        earlier && n > 0 && earlier->codes_.size() == n &&
        std::equal(codes_.begin(), codes_.end() - 1, earlier->codes_.begin()) &&
        std::equal(values_.begin(), values_.end() - 1, earlier->values_.begin());
    if (sameButLast) {
        // Groups without the last card are the earlier hand's; they come first in both, in
        // the same order, so the plans are those a fresh analysis would make.
        // So are the covers of those groups (they come first, by set, in best_).
        const unsigned last = 1u << (n - 1);
        for (const Candidate& c : earlier->candidates_)
            if (!(c.cards & last)) candidates_.push_back(c);
        findCandidates(index, last);
        best_.assign(earlier->best_.begin(), earlier->best_.begin() + last);
        bestWord_.assign(earlier->bestWord_.begin(), earlier->bestWord_.begin() + last);
        coverEveryHand(last);
    } else {
        findCandidates(index);
        coverEveryHand(0);
    }
}

float HandAnalysis::valueOf(CardSet cards) const {
    float sum = 0;
    for (size_t i = 0; i < codes_.size(); ++i)
        if (cards & (1u << i)) sum += values_[i];
    return sum;
}

void HandAnalysis::findCandidates(const AnagramIndex& index, unsigned from) {
    // The letter cards in the order of their letters, so that any group's letters come out
    // sorted; a card that is neither a letter nor a special card is in no word.
    std::vector<size_t> byLetter;
    CardSet unusable = 0;
    for (size_t i = 0; i < codes_.size(); ++i) {
        const std::string& code = codes_[i];
        if (code.size() == 1 && code[0] >= 'A' && code[0] <= 'Z')
            byLetter.push_back(i);
        else if (code != specialCode)
            unusable |= static_cast<CardSet>(1u << i);
    }
    std::stable_sort(byLetter.begin(), byLetter.end(),
                     [this](size_t a, size_t b) { return codes_[a][0] < codes_[b][0]; });
    // Every group's letters first, each fetch started, then the questions: about a
    // thousand look-ups into a table far larger than the caches, side by side.
    struct Group {
        CardSet cards;
        int blanks;
        uint8_t count;
        char letters[10];
    };
    std::vector<Group> groups;
    groups.reserve(size_t{1} << codes_.size());
    const unsigned hands = 1u << codes_.size();
    for (unsigned m = 1; m < hands; ++m) {
        const int size = std::popcount(m);
        if (size < shortestWord || size > longestWord || (m & unusable) || (m & from) != from)
            continue;
        const int blanks = std::popcount(m & specials_);
        if (blanks > 2) continue;
        Group& g = groups.emplace_back(Group{static_cast<CardSet>(m), blanks, 0, {}});
        for (size_t i : byLetter)
            if (m & (1u << i)) g.letters[g.count++] = codes_[i][0];
        index.prefetch({g.letters, g.count}, blanks);
    }
    for (const Group& g : groups)
        if (auto spelling = index.spellSorted({g.letters, g.count}, g.blanks))
            candidates_.push_back({g.cards, std::move(*spelling), valueOf(g.cards)});
}

void HandAnalysis::coverEveryHand(size_t from) {
    const size_t hands = size_t{1} << codes_.size();
    // The candidates by their lowest card, packed tight: this loop is most of a move.
    struct Word {
        CardSet cards;
        int index;
        float value;
    };
    std::vector<std::vector<Word>> byLowest(codes_.size());
    for (size_t k = 0; k < candidates_.size(); ++k)
        byLowest[static_cast<size_t>(lowestPosition(candidates_[k].cards))].push_back(
            {candidates_[k].cards, static_cast<int>(k), candidates_[k].value});
    best_.resize(hands, 0);
    bestWord_.resize(hands, -1);
    if (from == 0) {
        best_[0] = 0;
        bestWord_[0] = -1;
    }
    for (size_t m = std::max<size_t>(from, 1); m < hands; ++m) {
        const CardSet cards = static_cast<CardSet>(m);
        const int low = lowestPosition(cards);
        // Either the lowest card stays outside every word...
        best_[m] = best_[m & (m - 1)];
        bestWord_[m] = -1;
        // ...or it is in the word that starts the cover.
        for (const Word& w : byLowest[static_cast<size_t>(low)]) {
            if ((w.cards & cards) != w.cards) continue;
            const float value = w.value + best_[m & ~static_cast<size_t>(w.cards)];
            if (value > best_[m]) {
                best_[m] = value;
                bestWord_[m] = w.index;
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
