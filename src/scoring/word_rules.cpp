#include "scoring/word_rules.h"

#include "common/utf8.h"

namespace card::kuzo::quelmar {
namespace {

// The text after the first occurrence of marker, up to the first terminator after it
// (the rest of the answer when there is none); nullopt when the marker is missing.
std::optional<std::string_view> valueAfter(std::string_view answer, std::string_view marker,
                                           std::string_view terminator) {
    size_t at = answer.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = answer.substr(at + marker.size());
    return rest.substr(0, rest.find(terminator));
}

}  // namespace

void setWordPt(LetterValues& wordPt) {
    const std::pair<const char*, float> groups[] = {
        {"AEIOU", 1}, {"LMNRST", 3}, {"BCDFGHJKXYZ", 5}, {"PQVW", 10}};
    for (const auto& [letters, points] : groups)
        for (const char* letter = letters; *letter; ++letter)
            wordPt[std::string(1, *letter)] = points;
    wordPt["special"] = 20;
}

float calculatePoints(const std::vector<std::string>& codes, const LetterValues& wordPt) {
    float total = 0;
    for (const std::string& code : codes) {
        auto found = wordPt.find(code);
        if (found != wordPt.end()) total += found->second;
    }
    return total;
}

std::string dictionaryUrlForHost(std::string_view host) {
    return "https://" + std::string(host) + kDictionaryPath;
}

std::string dictionaryRequestUrl(std::string_view dictionaryUrl, std::string_view word) {
    return std::string(dictionaryUrl) + "?word=" + std::string(word);
}

std::optional<ConfirmedWord> readDictionaryAnswer(std::string_view answer) {
    static constexpr std::string_view kTextEnd = "\",\"";
    auto status = valueAfter(answer, "\"statusCode\":", ",");
    if (!status || *status != "200") return std::nullopt;
    auto offensive = valueAfter(answer, "\"word_offenssive\":\"", kTextEnd);
    if (!offensive || *offensive != "0") return std::nullopt;
    auto meaning = valueAfter(answer, "\"word_description\":\"", kTextEnd);
    auto type = valueAfter(answer, "\"word_type\":\"", kTextEnd);
    if (!meaning || !type) return std::nullopt;
    // The word counts by its status; its texts are only shown, so broken bytes in them are
    // replaced rather than allowed to cost the player the word.
    return ConfirmedWord{common::toValidUtf8(*meaning), common::toValidUtf8(*type)};
}

bool storeConfirmedWord(std::map<std::string, std::string>& fetchedWords,
                        std::map<std::string, std::string>& fetchedWordType,
                        const std::string& word, const ConfirmedWord& confirmed) {
    if (fetchedWords.count(word)) return false;
    fetchedWords[word] = confirmed.meaning;
    fetchedWordType[word + "Type"] = confirmed.wordType;
    return true;
}

}  // namespace card::kuzo::quelmar
