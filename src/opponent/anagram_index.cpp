#include "opponent/anagram_index.h"

#include <algorithm>
#include <cassert>
#include <cctype>

namespace card::kuzo::quelmar::opponent {
namespace {

// The word in capitals when it is 3 to 9 letters A-Z; nullopt otherwise.
std::optional<std::string> playableWord(std::string_view word) {
    if (word.size() < static_cast<size_t>(shortestWord) ||
        word.size() > static_cast<size_t>(longestWord))
        return std::nullopt;
    std::string upper;
    for (char c : word) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u < 'A' || u > 'Z') return std::nullopt;
        upper.push_back(u);
    }
    return upper;
}

// Capital letters, already sorted, packed five bits each.
uint64_t pack(std::string_view sorted) {
    uint64_t key = 0;
    for (char c : sorted) key = (key << 5) | static_cast<uint64_t>(c - 'A' + 1);
    return key;
}

bool byKey(const auto& a, const auto& b) {
    return a.key < b.key;
}

// Fibonacci hashing: the key's high bits after a multiplication by 2^64 / golden ratio
// choose the slot; its low 32 bits tell keys of one slot apart.
uint64_t hashOf(uint64_t key) {
    return key * 0x9E3779B97F4A7C15ull;
}

}  // namespace

std::string sortedLetters(std::string_view word) {
    std::string key(word);
    std::sort(key.begin(), key.end());
    return key;
}

AnagramIndex::AnagramIndex(const std::vector<std::string>& words) {
    for (const std::string& raw : words) {
        auto word = playableWord(raw);
        if (!word) continue;
        const std::string letters = sortedLetters(*word);
        const auto index = static_cast<uint32_t>(words_.size());
        words_.push_back(*word);
        exact_.entries.push_back({pack(letters), index, 0});
        for (size_t i = 0; i < letters.size(); ++i) {
            if (i > 0 && letters[i] == letters[i - 1]) continue;  // the same key again
            std::string less = letters;
            less.erase(i, 1);
            oneBlank_.entries.push_back({pack(less), index, letters[i]});
        }
    }
    exact_.build();
    oneBlank_.build();
}

void AnagramIndex::Table::build() {
    // Stable, so that among anagrams the word listed first is the one answered.
    std::stable_sort(entries.begin(), entries.end(), byKey<Entry, Entry>);
    assert(entries.size() < (size_t{1} << 32) - 1 && "entry indices fit a slot");
    // At most half the slots taken, so that a probe ends after one or two steps.
    int bits = 4;
    while ((size_t{1} << bits) < 2 * entries.size()) ++bits;
    shift = 64 - bits;
    slots.assign(size_t{1} << bits, 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].key == entries[i - 1].key) continue;
        const uint64_t hash = hashOf(entries[i].key);
        size_t slot = static_cast<size_t>(hash >> shift);
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = (hash << 32) | (i + 1);
    }
}

const AnagramIndex::Entry* AnagramIndex::Table::find(uint64_t key) const {
    if (slots.empty()) return nullptr;
    const size_t mask = slots.size() - 1;
    const uint64_t hash = hashOf(key);
    const uint64_t check = hash << 32;
    for (size_t slot = static_cast<size_t>(hash >> shift); slots[slot] != 0;
         slot = (slot + 1) & mask) {
        if ((slots[slot] & 0xFFFFFFFF00000000ull) != check) continue;
        const Entry& e = entries[(slots[slot] & 0xFFFFFFFFull) - 1];
        if (e.key == key) return &e;
    }
    return nullptr;
}

void AnagramIndex::Table::prefetch(uint64_t key) const {
    if (!slots.empty()) __builtin_prefetch(&slots[static_cast<size_t>(hashOf(key) >> shift)]);
}

void AnagramIndex::prefetch(std::string_view sorted, int blanks) const {
    if (blanks == 0) exact_.prefetch(pack(sorted));
    if (blanks == 1) oneBlank_.prefetch(pack(sorted));
}

std::optional<Spelling> AnagramIndex::spell(std::string letters, int blanks) const {
    std::sort(letters.begin(), letters.end());
    return spellSorted(letters, blanks);
}

std::optional<Spelling> AnagramIndex::spellSorted(std::string_view sorted, int blanks) const {
    assert(blanks >= 0 && blanks <= 2 && "the index answers up to two blanks");
    assert(std::is_sorted(sorted.begin(), sorted.end()) && "letters come in alphabetical order");
    const size_t length = sorted.size() + static_cast<size_t>(blanks);
    if (length < static_cast<size_t>(shortestWord) || length > static_cast<size_t>(longestWord))
        return std::nullopt;
    for (char c : sorted)
        if (c < 'A' || c > 'Z') return std::nullopt;
    if (blanks == 0) {
        const Entry* e = exact_.find(pack(sorted));
        if (!e) return std::nullopt;
        return Spelling{words_[e->word], ""};
    }
    if (blanks == 1) {
        const Entry* e = oneBlank_.find(pack(sorted));
        if (!e) return std::nullopt;
        return Spelling{words_[e->word], std::string(1, e->missing)};
    }
    // Two blanks: the first stands for each letter in turn, the second is a one-blank look-up.
    for (char first = 'A'; first <= 'Z'; ++first) {
        // The letters with `first` put in its place, packed without building the text.
        uint64_t key = 0;
        bool placed = false;
        for (char c : sorted) {
            if (!placed && first < c) {
                key = (key << 5) | static_cast<uint64_t>(first - 'A' + 1);
                placed = true;
            }
            key = (key << 5) | static_cast<uint64_t>(c - 'A' + 1);
        }
        if (!placed) key = (key << 5) | static_cast<uint64_t>(first - 'A' + 1);
        const Entry* e = oneBlank_.find(key);
        if (!e) continue;
        std::string blanksFor{first, e->missing};
        std::sort(blanksFor.begin(), blanksFor.end());
        return Spelling{words_[e->word], blanksFor};
    }
    return std::nullopt;
}

}  // namespace card::kuzo::quelmar::opponent
