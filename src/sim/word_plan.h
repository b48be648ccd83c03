// Which words a simulated player lays out from its hand: a plain function of the hand's
// codes, the level and a word list. The dictionary lookup decides in the round itself;
// the list only chooses groups worth trying.
#pragma once

#include <string>
#include <vector>

namespace card::kuzo::quelmar::sim {

// A group to make, as hand positions in the word's letter order.
struct PlannedGroup {
    std::vector<int> positions;
    std::string word;
};

struct WordPlan {
    std::vector<PlannedGroup> groups;  // the life first when there is one
    bool hasLife = false;
    int covered = 0;  // cards in the planned groups
};

// The built-in word list: common English words of three to nine letters, uppercase.
const std::vector<std::string>& builtInWords();

// A plan for the hand: a life (a word of exactly `level` letters) first when one can be
// spelled, then further words from the remaining cards, longest first. Unlettered special
// cards are never used.
WordPlan planWords(const std::vector<std::string>& codes, int level,
                   const std::vector<std::string>& words);

}  // namespace card::kuzo::quelmar::sim
