// The best arrangement of a hand into words: a plain function of the hand's card codes,
// the level, the word index and the letter values. A life (a word of exactly the level's
// length, without a special card, as the table allows) comes first; further words cover
// as much of the hand's value as they can, since only cards outside confirmed words cost
// points when the round is scored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "opponent/anagram_index.h"
#include "scoring/word_rules.h"

namespace card::kuzo::quelmar::opponent {

// The letter values of the cards (setWordPt), made once.
const LetterValues& cardValues();

// A set of hand positions, bit i for position i (hands hold at most ten cards).
using CardSet = uint16_t;

struct PlannedWord {
    std::string word;
    std::vector<int> positions;            // hand positions in the word's letter order
    std::map<int, std::string> specialAs;  // special cards' positions and their letters
};

struct HandPlan {
    std::vector<PlannedWord> words;  // the life first when there is one
    bool hasLife = false;
    int covered = 0;         // cards inside the words
    float coveredValue = 0;  // their letter values
    float unusedValue = 0;   // the letter values of the kept cards outside the words
    bool complete = false;   // a life, and every kept card in a word: a winning declaration
};

// Every word the hand can spell, found once; plans for any subset of the hand then cost
// a table look-up and a pass over the lives.
class HandAnalysis {
  public:
    // `codes`: "A".."Z" or "special" per position; any other entry (a card showing no
    // face) is never part of a word.
    HandAnalysis(std::vector<std::string> codes, const AnagramIndex& index,
                 const LetterValues& values);
    // The same, taking from `earlier` (an analysis of a hand of as many cards, the same
    // ones but perhaps the last) what it found already: a turn's hand after the draw is the
    // hand that was looked at with the discard, but for the card drawn.
    HandAnalysis(std::vector<std::string> codes, const AnagramIndex& index,
                 const LetterValues& values, const HandAnalysis* earlier);

    const std::vector<std::string>& codes() const { return codes_; }

    // The best plan for the cards of `kept` at level `level`.
    HandPlan bestPlan(CardSet kept, int level) const;

    int cardCount() const { return static_cast<int>(codes_.size()); }
    CardSet allCards() const { return static_cast<CardSet>((1u << codes_.size()) - 1); }
    float valueOf(CardSet cards) const;

  private:
    struct Candidate {
        CardSet cards;
        Spelling spelling;
        float value;
    };
    // The candidates of every group of cards whose set `from` includes.
    void findCandidates(const AnagramIndex& index, unsigned from = 0);
    // The best covers of every set from `from` on; those before it are in best_ already.
    void coverEveryHand(size_t from);
    PlannedWord placed(const Candidate& c) const;
    void addCover(HandPlan& plan, CardSet cards) const;

    std::vector<std::string> codes_;
    std::vector<float> values_;
    CardSet specials_ = 0;
    std::vector<Candidate> candidates_;
    // best[m]: the highest value that disjoint words can cover inside m, and the word
    // (candidate index, or -1) that starts that cover.
    std::vector<float> best_;
    std::vector<int> bestWord_;
};

}  // namespace card::kuzo::quelmar::opponent
