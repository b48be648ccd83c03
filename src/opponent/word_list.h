// The words the computer opponent tries: WordNet's lemmas of 3 to 9 letters and the
// regular forms the dictionary service accepts for them (plurals, verb forms,
// comparatives), so that what the opponent lays out is what the service confirms.
#pragma once

#include <string>
#include <vector>

namespace card::kuzo::quelmar::opponent {

// Reads the index.* and data.* files of a WordNet directory: the lemmas that WordNet writes
// in lower case somewhere (names and abbreviations only ever with capitals). Lemmas come
// first (an anagram index answers the first word of a set of letters), then their
// regular forms, all in capitals. Empty when no index file can be read.
std::vector<std::string> wordNetWords(const std::string& directory);

// The regular forms of a lowercase lemma of the part of speech ("noun", "verb", "adj").
std::vector<std::string> regularForms(const std::string& lemma, const std::string& partOfSpeech);

// A short list of common words, for when no dictionary files are at hand.
const std::vector<std::string>& builtInWords();

}  // namespace card::kuzo::quelmar::opponent
