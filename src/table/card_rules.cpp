/*
 * Turns card text into checked values and back, and handles decks as plain lists of codes. The
 * parse functions rest on one test, isCardCode, directly or through the picture name, and give
 * nullopt instead of a partly valid value. Deck functions change the list they are given, so a
 * caller that needs the old deck must copy it first.
 */
#include "table/card_rules.h"

#include <algorithm>
#include <map>

#include "common/text.h"

namespace card::kuzo::quelmar {
namespace {

// Two alphabets and nine extra letters make 52 + 9 = 61. With the three specials that is 64, which
// must stay equal to fullDeckSize. The nine extra letters occur three times, the others twice.
constexpr std::string_view deckLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZAEHINORST";
constexpr std::string_view facePrefix = "Card_";
constexpr int specialCardCount = 3;

}  // namespace

bool isCardCode(std::string_view code) {
    if (code == specialCode) return true;
    // The match is exact: "a", "AB" and the empty text are all refused.
    return code.size() == 1 && code[0] >= 'A' && code[0] <= 'Z';
}

CodeList buildDeck() {
    CodeList deck;
    deck.reserve(fullDeckSize);
    for (char letter : deckLetters) deck.emplace_back(1, letter);
    for (int i = 0; i < specialCardCount; ++i) deck.emplace_back(specialCode);
    return deck;
}

std::string pictureNameOf(std::string_view code) {
    return std::string(facePrefix) + std::string(code);
}

std::string facePathOf(std::string_view code) {
    return "card/" + pictureNameOf(code);
}

std::optional<std::string> codeOfPicture(std::string_view pictureName) {
    if (!pictureName.starts_with(facePrefix)) return std::nullopt;
    // "Card_E" gives "E", while a bare "Card_" leaves an empty code and fails the next check.
    std::string_view code = pictureName.substr(facePrefix.size());
    if (!isCardCode(code)) return std::nullopt;
    return std::string(code);
}

CodeList splitCodes(std::string_view text) {
    return common::splitNonEmpty(text, ',');
}

// No card code contains a comma, so splitCodes gets the same codes back. An empty list gives "".
std::string joinCodes(const CodeList& codes) {
    std::string joined;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) joined += ',';
        joined += codes[i];
    }
    return joined;
}

std::optional<CardCode> CardCode::parse(std::string_view text) {
    if (!isCardCode(text)) return std::nullopt;
    return CardCode(std::string(text));
}

std::optional<DropSprite> DropSprite::parse(std::string_view spriteName) {
    if (!isDropSprite(spriteName)) return std::nullopt;
    return DropSprite(std::string(spriteName));
}

std::optional<Deal> Deal::parse(std::string_view dealString) {
    return fromEntries(splitCodes(dealString));
}

// Both ways to build a deal from outside data end here. Since the constructor is private, handOf
// and firstDiscard can index the entries without checking the size.
std::optional<Deal> Deal::fromEntries(CodeList entries) {
    if (entries.size() != static_cast<size_t>(dealEntryCount)) return std::nullopt;
    if (!std::all_of(entries.begin(), entries.end(), [](auto& c) { return isCardCode(c); }))
        return std::nullopt;
    return Deal(std::move(entries));
}

CodeList Deal::handOf(std::string_view role) const {
    // The -1 marks an unknown role. For "player2" the range starts at 9 and stops before 18, the
    // place of the first discard.
    long first = role == player1Role ? 0 : role == player2Role ? dealtHandSize : -1;
    if (first < 0) return {};
    return CodeList(entries_.begin() + first, entries_.begin() + first + dealtHandSize);
}

CodeList drawRandom(CodeList& deck, int count, engine::RandomSource& random) {
    CodeList drawn;
    for (int i = 0; i < count && !deck.empty(); ++i) {
        // The upper bound is exclusive, so k is a valid index. Positions are equally likely, not
        // letters: a letter with three copies left is three times as likely as one with a single
        // copy.
        int k = random.range(0, static_cast<int>(deck.size()));
        drawn.push_back(deck[static_cast<size_t>(k)]);
        deck.erase(deck.begin() + k);
    }
    return drawn;
}

bool removeFirst(CodeList& deck, std::string_view code) {
    auto it = std::find(deck.begin(), deck.end(), code);
    if (it == deck.end()) return false;
    // Just one copy goes: removing "A" from A, B, A leaves B, A.
    deck.erase(it);
    return true;
}

bool holdsAll(const CodeList& deck, const CodeList& codes) {
    // The keys are views into the two lists, which outlive the map.
    std::map<std::string_view, int> available;
    for (auto& c : deck) ++available[c];
    // Each code uses up one copy. A deck of A, A, B asked for three A counts 2, 1, 0, -1 and
    // fails; a code the deck lacks starts at 0 and fails at once.
    for (auto& c : codes)
        if (--available[c] < 0) return false;
    return true;
}

bool isRole(std::string_view role) {
    return role == player1Role || role == player2Role;
}

std::string otherRole(std::string_view role) {
    return role == player1Role ? player2Role : player1Role;
}

bool isDropSprite(std::string_view spriteName) {
    return spriteName == noCardSprite || codeOfPicture(spriteName).has_value();
}

}  // namespace card::kuzo::quelmar
