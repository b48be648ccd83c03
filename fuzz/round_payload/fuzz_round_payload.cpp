// libFuzzer target: the declaration payload decoder and the round evaluation on whatever
// it accepts. The input is split at '|' into the two payloads' texts (cards, sizes,
// surrender, life for each) and the set of words the dictionary confirms; a further piece
// feeds the achievement update. Decoding must never read past an end, and an accepted
// pair of hands must score the same on both phones with mirrored changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "scoring/record_rules.h"
#include "scoring/round_rules.h"
#include "scoring/word_rules.h"

using namespace card::kuzo::quelmar;

namespace {

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (out.size() < 11) {
        size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    while (out.size() < 11) out.emplace_back();
    return out;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto p = pieces(text);
    auto a = decodeDeclaration(p[0], p[1], p[2], p[3]);
    auto b = decodeDeclaration(p[4], p[5], p[6], p[7]);
    updatedAchievementText(p[9], static_cast<int>(size % 12) - 1, 1, p[10]);
    if (!a || !b) return 0;

    // What was accepted travels again unchanged.
    check(decodeHandCodes(handCodesText(a->hand.codes)).has_value());
    check(groupSizesDigits(a->hand.groupSizes) == p[1]);

    std::set<std::string> confirmed;
    for (auto& w : common::splitNonEmpty(p[8], ',')) confirmed.insert(w);
    auto isConfirmed = [&](const std::string& w) { return confirmed.count(w) > 0; };
    LetterValues wordPt;
    setWordPt(wordPt);

    auto words = roundWords(a->hand, b->hand);
    check(words.size() == a->hand.groupSizes.size() + b->hand.groupSizes.size());
    CodeList unusedA = unusedCards(a->hand, isConfirmed);
    CodeList unusedB = unusedCards(b->hand, isConfirmed);
    check(unusedA.size() <= 9 && unusedB.size() <= 9);
    float ptsA = calculatePoints(unusedA, wordPt);
    float ptsB = calculatePoints(unusedB, wordPt);
    // A declares; both phones get A's flags.
    PointTransfer onA = pointTransfer(true, a->surrender, a->life, ptsA, ptsB);
    PointTransfer onB = pointTransfer(false, a->surrender, a->life, ptsB, ptsA);
    check(onA.change() + onB.change() == 0);
    standingLabels(startingPoints + onA.change());
    matchEndFor(startingPoints + onA.change());
    return 0;
}
