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
        exact_.push_back({pack(letters), index, 0});
        for (size_t i = 0; i < letters.size(); ++i) {
            if (i > 0 && letters[i] == letters[i - 1]) continue;  // the same key again
            std::string less = letters;
            less.erase(i, 1);
            oneBlank_.push_back({pack(less), index, letters[i]});
        }
    }
    // Stable, so that among anagrams the word listed first is the one answered.
    std::stable_sort(exact_.begin(), exact_.end(), byKey<Entry, Entry>);
    std::stable_sort(oneBlank_.begin(), oneBlank_.end(), byKey<Entry, Entry>);
}

const AnagramIndex::Entry* AnagramIndex::find(const std::vector<Entry>& table, uint64_t key) const {
    auto it = std::lower_bound(table.begin(), table.end(), Entry{key, 0, 0}, byKey<Entry, Entry>);
    return it != table.end() && it->key == key ? &*it : nullptr;
}

std::optional<Spelling> AnagramIndex::spell(std::string letters, int blanks) const {
    assert(blanks >= 0 && blanks <= 2 && "the index answers up to two blanks");
    const size_t length = letters.size() + static_cast<size_t>(blanks);
    if (length < static_cast<size_t>(shortestWord) || length > static_cast<size_t>(longestWord))
        return std::nullopt;
    std::sort(letters.begin(), letters.end());
    if (blanks == 0) {
        const Entry* e = find(exact_, pack(letters));
        if (!e) return std::nullopt;
        return Spelling{words_[e->word], ""};
    }
    if (blanks == 1) {
        const Entry* e = find(oneBlank_, pack(letters));
        if (!e) return std::nullopt;
        return Spelling{words_[e->word], std::string(1, e->missing)};
    }
    // Two blanks: the first stands for each letter in turn, the second is a one-blank look-up.
    for (char first = 'A'; first <= 'Z'; ++first) {
        std::string more = letters;
        more.insert(std::upper_bound(more.begin(), more.end(), first), first);
        const Entry* e = find(oneBlank_, pack(more));
        if (!e) continue;
        std::string blanksFor{first, e->missing};
        std::sort(blanksFor.begin(), blanksFor.end());
        return Spelling{words_[e->word], blanksFor};
    }
    return std::nullopt;
}

}  // namespace card::kuzo::quelmar::opponent
