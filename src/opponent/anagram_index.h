// Words by their letters: built once from a word list, it answers which word the letters
// of a group of cards spell, with up to two blanks (special cards) standing for any letter.
// The computer opponent asks it for every group of its hand (about a thousand questions a
// move), so a question costs one hashed probe (26 with two blanks), never a walk over the
// list, and a question without an answer allocates nothing.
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
    // The same for capitals already in alphabetical order.
    std::optional<Spelling> spellSorted(std::string_view sorted, int blanks) const;
    // Starts fetching what spellSorted of the same letters will read: a caller with many
    // questions asks them all in advance, so the memory answers them side by side.
    void prefetch(std::string_view sorted, int blanks) const;

    size_t wordCount() const { return words_.size(); }

  private:
    // Sorted letters packed five bits each (A = 1), so a key is one number. Each table is
    // an array sorted by key (the first of equal keys is the word answered) with an
    // open-addressed directory from a key to its first entry: a few megabytes for a full
    // dictionary.
    struct Entry {
        uint64_t key;
        uint32_t word;  // index into words_
        char missing;   // in the one-blank table: the letter the blank stands for
    };
    struct Table {
        std::vector<Entry> entries;
        // Per key: its hash's low 32 bits (so that a key not in the table is known as such
        // from its slots alone) above the index + 1 of its first entry; 0: a free slot.
        std::vector<uint64_t> slots;
        int shift = 64;
        void build();
        const Entry* find(uint64_t key) const;
        void prefetch(uint64_t key) const;
    };

    std::vector<std::string> words_;
    Table exact_;
    Table oneBlank_;  // keys: a word's letters less one
};

// The letters of `word` in alphabetical order: the key that anagrams share.
std::string sortedLetters(std::string_view word);

}  // namespace card::kuzo::quelmar::opponent
