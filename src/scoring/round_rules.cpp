/*
 * Decodes and checks a declared hand that arrives as text, then settles the round it ends.
 * decodeDeclaration gives a result only when all four of its texts decode. From the hand, groupsOf
 * builds the words to be confirmed, unusedCards turns the confirmations into leftover cards, and
 * pointTransfer picks the outcome from the flags and both sides' points. handCodesText and
 * groupSizesDigits write the forms that the decoders read, so each pair has to change together.
 */
#include "scoring/round_rules.h"

namespace card::kuzo::quelmar {

// The match is exact: "A" and "special" pass, while "a", "AB" and an empty code do not.
bool isKnownCode(std::string_view code) {
    if (code == "special") return true;
    return code.size() == 1 && code[0] >= 'A' && code[0] <= 'Z';
}

namespace {

// The one rule for the codes of a declared hand, however they arrived.
bool isNineKnownCodes(const CodeList& codes) {
    if (codes.size() != declaredHandSize) return false;
    for (const std::string& code : codes)
        if (!isKnownCode(code)) return false;
    return true;
}

}  // namespace

// An empty text skips the loop and then fails the count of nine. An empty entry, as in "A,,", is
// collected but fails the code check.
std::optional<CodeList> decodeHandCodes(std::string_view cardString) {
    CodeList codes;
    size_t start = 0;
    while (start < cardString.size()) {
        size_t comma = cardString.find(',', start);
        // Every entry is followed by its comma, the last one too.
        if (comma == std::string_view::npos) return std::nullopt;
        // A tenth entry already fails; stop before a long text grows a long list.
        if (codes.size() == declaredHandSize) return std::nullopt;
        codes.emplace_back(cardString.substr(start, comma - start));
        start = comma + 1;
    }
    if (!isNineKnownCodes(codes)) return std::nullopt;
    return codes;
}

// Each digit is one group: "342" means groups of 3, 4 and 2 cards, while "55" adds up to 10 and
// fails. A sum below nine is accepted, since cards may stay outside the groups, and so is an empty
// text, which means no groups. Refusing 0 rules out groups without cards.
std::optional<std::vector<int>> decodeGroupSizes(std::string_view cardPos) {
    std::vector<int> sizes;
    int total = 0;
    for (char digit : cardPos) {
        if (digit < '1' || digit > '9') return std::nullopt;
        total += digit - '0';
        if (total > declaredHandSize) return std::nullopt;
        sizes.push_back(digit - '0');
    }
    return sizes;
}

// A text that is neither flag gives no value instead of false, so decodeDeclaration can refuse it
// rather than read it as an answer.
std::optional<bool> decodeFlag(std::string_view flag) {
    if (flag == trueFlag) return true;
    if (flag == falseFlag) return false;
    return std::nullopt;
}

std::optional<DeclaredHand> decodeHand(const CodeList& codes, std::string_view cardPos) {
    // Checked here as well, because a caller may bring a list that did not come through
    // decodeHandCodes.
    if (!isNineKnownCodes(codes)) return std::nullopt;
    auto sizes = decodeGroupSizes(cardPos);
    if (!sizes) return std::nullopt;
    return DeclaredHand{codes, std::move(*sizes)};
}

std::optional<DeclarationPayload> decodeDeclaration(std::string_view cardString,
                                                    std::string_view cardPos,
                                                    std::string_view surrender,
                                                    std::string_view life) {
    auto codes = decodeHandCodes(cardString);
    // The codes are dereferenced next, so this failure has to return before the others are
    // gathered.
    if (!codes) return std::nullopt;
    auto hand = decodeHand(*codes, cardPos);
    auto surrendered = decodeFlag(surrender);
    auto withLife = decodeFlag(life);
    if (!hand || !surrendered || !withLife) return std::nullopt;
    return DeclarationPayload{std::move(*hand), *surrendered, *withLife};
}

// The comma after the last code is required: decodeHandCodes refuses a text without it.
std::string handCodesText(const CodeList& codes) {
    std::string text;
    for (const std::string& code : codes) text += code + ",";
    return text;
}

// One digit per group is enough while sizes stay within 1 to 9; a size of 10 would be written as
// two digits and could not be read back.
std::string groupSizesDigits(const std::vector<int>& sizes) {
    std::string text;
    for (int size : sizes) text += std::to_string(size);
    return text;
}

// Groups are consecutive runs from the first card: sizes 3 and 4 cover cards 0 to 2 and 3 to 6,
// and cards 7 and 8 belong to none. A word joins the codes as they are, so "A", "special", "T"
// becomes "AspecialT".
std::vector<HandGroup> groupsOf(const DeclaredHand& hand) {
    std::vector<HandGroup> groups;
    int start = 0;
    for (int size : hand.groupSizes) {
        HandGroup group{start, size, {}};
        // A checked hand always holds its groups; the bound keeps an unchecked one safe.
        for (int i = start; i < start + size && i < static_cast<int>(hand.codes.size()); ++i)
            group.word += hand.codes[i];
        groups.push_back(std::move(group));
        start += size;
    }
    return groups;
}

// The local words come first, then the opponent's, each in group order. A word that occurs twice
// is listed twice.
std::vector<std::string> roundWords(const DeclaredHand& local, const DeclaredHand& opponent) {
    std::vector<std::string> words;
    for (const DeclaredHand* hand : {&local, &opponent})
        for (HandGroup& group : groupsOf(*hand)) words.push_back(std::move(group.word));
    return words;
}

CodeList unusedCards(const DeclaredHand& hand,
                     const std::function<bool(const std::string&)>& isConfirmed) {
    const int count = static_cast<int>(hand.codes.size());
    CodeList unused;
    int grouped = 0;
    for (const HandGroup& group : groupsOf(hand)) {
        grouped = group.start + group.size;
        if (isConfirmed(group.word)) continue;
        for (int i = group.start; i < grouped && i < count; ++i) unused.push_back(hand.codes[i]);
    }
    // The cards after the last group are unused whatever was confirmed. With sizes 3 and 4 and the
    // first word alone confirmed, the loop above adds cards 3 to 6 and this one adds 7 and 8.
    for (int i = grouped; i < count; ++i) unused.push_back(hand.codes[i]);
    return unused;
}

// The flags describe whoever declared, and the win flag is the local player's side. The order of
// the tests is the rule: a surrender costs 20 even without a life, and a missing life costs 100
// whatever the points. A failed declaration costs a flat 50, so 14 unused points still move 50; a
// correct one moves the other side's points.
PointTransfer pointTransfer(bool localDeclared, bool surrender, bool life, float playerPts,
                            float oppPts) {
    if (localDeclared) {
        if (surrender) return {TransferRow::ownSurrender, false, 20};
        if (!life) return {TransferRow::ownDeclarationWithoutLife, false, 100};
        if (playerPts != 0) return {TransferRow::ownFalseDeclaration, false, 50};
        return {TransferRow::ownCorrectDeclaration, true, oppPts};
    }
    if (surrender) return {TransferRow::opponentSurrender, true, 20};
    if (!life) return {TransferRow::opponentDeclarationWithoutLife, true, 100};
    if (oppPts > 0) return {TransferRow::opponentFalseDeclaration, true, 50};
    return {TransferRow::opponentCorrectDeclaration, false, playerPts};
}

// The lower limit is 1 and not 0, so a remainder of 0.5 already loses the match.
MatchEnd matchEndFor(float points) {
    if (points < 1) return MatchEnd::lost;
    if (points >= allPoints) return MatchEnd::won;
    return MatchEnd::goesOn;
}

// Levels 3 to 9 give ids 0 to 6, so level 5 gives 2, and the ids stay below the score achievements
// that start at 7. A level such as 3.5 equals none of them and gives no id.
std::optional<int> achievementIdForLevel(float level) {
    for (int l = 3; l <= 9; ++l)
        if (level == static_cast<float>(l)) return l - 3;
    return std::nullopt;
}

}  // namespace card::kuzo::quelmar
