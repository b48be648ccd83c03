// Pure rules of the `words` component: the letter values, the dictionary request address
// and the reading of the dictionary's answer. The component (with its web calls) applies
// them; nothing here touches the engine or the network.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card::kuzo::quelmar {

inline constexpr const char* kDictionaryPath = "/dictionary/web/v1/dictionary/find-word";

using LetterValues = std::map<std::string, float>;

// Adds the 27 card-code values: vowels 1; L M N R S T 3; B C D F G H J K X Y Z 5;
// P Q V W 10; "special" 20.
void setWordPt(LetterValues& wordPt);

// Sum of the values of the codes; a code outside the table counts 0.
float calculatePoints(const std::vector<std::string>& codes, const LetterValues& wordPt);

// "https://" + host + the find-word path.
std::string dictionaryUrlForHost(std::string_view host);
// dictionaryUrl + "?word=" + word, the word appended unchanged (card codes need no escaping).
std::string dictionaryRequestUrl(std::string_view dictionaryUrl, std::string_view word);

struct ConfirmedWord {
    std::string meaning;   // "word_description", verbatim
    std::string wordType;  // "word_type", verbatim
};

// The answer confirms a word when its status reads "200" and its offensive flag "0";
// nullopt otherwise, also when the meaning or type marker is missing.
std::optional<ConfirmedWord> readDictionaryAnswer(std::string_view answer);

// Stores a confirmed word in both caches (meaning under the word, type under word +
// "Type") unless the word is already there; returns whether it stored.
bool storeConfirmedWord(std::map<std::string, std::string>& fetchedWords,
                        std::map<std::string, std::string>& fetchedWordType,
                        const std::string& word, const ConfirmedWord& confirmed);

}  // namespace card::kuzo::quelmar
