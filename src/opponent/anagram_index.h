// Words by their letters: built once from a word list, it answers which word the letters
// of a group of cards spell, with up to two blanks (special cards) standing for any letter.
// The computer opponent asks it for every group of its hand, so a question costs one or a
// few hash lookups, never a walk over the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card::kuzo::quelmar::opponent {

inline constexpr int shortestWord = 3;
inline constexpr int longestWord = 9;

// A word the letters spell, and the letters the blanks stand for, in alphabetical order.
struct Spelling {
    std::string word;
    std::string blankLetters;
};

class AnagramIndex {
  public:
    // Takes the words of 3 to 9 letters A-Z (either case); anything else is skipped. When
    // several words share their letters, the first in the list is the one answered.
    explicit AnagramIndex(const std::vector<std::string>& words);

    // A word of exactly `letters` (any order) plus `blanks` free letters (0 to 2).
    std::optional<Spelling> spell(std::string letters, int blanks) const;

    size_t wordCount() const { return words_.size(); }

  private:
    // Sorted letters packed five bits each (A = 1), so a key is one number and the tables
    // are sorted arrays: a few megabytes for a full dictionary, searched by bisection.
    struct Entry {
        uint64_t key;
        uint32_t word;  // index into words_
        char missing;   // in the one-blank table: the letter the blank stands for
    };
    const Entry* find(const std::vector<Entry>& table, uint64_t key) const;

    std::vector<std::string> words_;
    std::vector<Entry> exact_;
    std::vector<Entry> oneBlank_;  // keys: a word's letters less one
};

// The letters of `word` in alphabetical order: the key that anagrams share.
std::string sortedLetters(std::string_view word);

}  // namespace card::kuzo::quelmar::opponent
