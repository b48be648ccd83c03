/*
 * Settles which player's declaration counts: the first to arrive, be it the returned copy of the
 * own one or the other player's. Sending alone decides nothing, so recordSent must come before the
 * own copy can be accepted.
 */
#include "table/declaration_exchange.h"

#include "scoring/round_rules.h"

namespace card::kuzo::quelmar {

bool isSoundDeclaration(const DeclarationTexts& payload) {
    return decodeDeclaration(payload.cardList, payload.cardPos, payload.surrender, payload.life)
        .has_value();
}

// Counts groups that run on from position 0 without a gap and stops at the first that does not.
// Groups 0 1 2, 3 4 5 and 7 8 9 give sizes 3 and 3, because the third should start at 6.
std::vector<int> declaredGroupSizes(const PositionGroups& groups) {
    std::vector<int> sizes;
    int next = 0;
    for (const PositionGroup& group : groups) {
        if (group.empty()) break;
        for (size_t j = 0; j < group.size(); ++j)
            if (group[j] != next + static_cast<int>(j)) return sizes;
        const int end = next + static_cast<int>(group.size());
        if (end > declaredHandSize) return sizes;
        sizes.push_back(static_cast<int>(group.size()));
        next = end;
    }
    return sizes;
}

void DeclarationExchange::recordSent(const DeclarationTexts& payload, const std::string& ownRole) {
    sent_ = payload;
    ownRole_ = ownRole;
}

bool DeclarationExchange::recordOwnCopy(const DeclarationTexts& payload) {
    // Refuses a copy that comes before sending, comes twice or differs from what was sent.
    if (!sent_ || ownCopySeen_ || payload != *sent_) return false;
    ownCopySeen_ = true;
    if (declarer_.empty()) {
        declarer_ = ownRole_;
        declaration_ = *sent_;
    }
    return true;
}

bool DeclarationExchange::recordReceived(const DeclarationTexts& payload,
                                         const std::string& otherRole) {
    // A second declaration is ignored, so it cannot replace the first.
    if (received_) return false;
    received_ = payload;
    if (declarer_.empty()) {
        declarer_ = otherRole;
        declaration_ = payload;
    }
    return true;
}

}  // namespace card::kuzo::quelmar
