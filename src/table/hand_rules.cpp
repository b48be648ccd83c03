/*
 * Turns hand positions into coordinates, names, orders and group indices by plain calculation,
 * keeping no state between calls. handX sets the grid, dragTarget reads the same grid backwards,
 * and dragOrder turns the position found into a new order. Orders list old positions by new
 * position, so a caller has to collect its cards before it renames any of them.
 */
#include "table/hand_rules.h"

#include <algorithm>

namespace card::kuzo::quelmar {

float handX(int position) {
    return handSpacing * static_cast<float>(position) + handStartX;
}

std::string handCardName(int position) {
    return handCardPrefix + std::to_string(position);
}

std::optional<int> handPositionOf(std::string_view name) {
    std::string_view prefix = handCardPrefix;
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    // One or two digits without a leading zero: "playerCard0" .. "playerCard9" are used,
    // anything longer is not a hand position.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Two digits pass the length check, so "playerCard10" gets this far and is refused for its
    // value.
    if (value >= maxHandSize) return std::nullopt;
    return value;
}

// Zones touch without overlapping, so at most one b matches. With localX -300 and five cards, b =
// 2 wins, as its zone runs from -355 (excluded) to -250 (included). A card left of the first zone
// or right of the last keeps startPosition.
int dragTarget(float localX, int startPosition, int cardCount) {
    int target = startPosition;
    for (int b = 0; b < cardCount; ++b) {
        float zoneEnd = handX(b);
        if (localX > zoneEnd - handSpacing && localX <= zoneEnd) target = b;
    }
    return target;
}

std::vector<int> dragOrder(int cardCount, int from, int to) {
    std::vector<int> order;
    for (int i = 0; i < cardCount; ++i) order.push_back(i);
    if (from < 0 || from >= cardCount || to < 0 || to >= cardCount) return order;
    // Erasing first makes `to` the card's final index: five cards, from 1 to 3, give 0 2 3 1 4. It
    // also keeps `to` = cardCount - 1 valid, as an insert at the end.
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, from);
    return order;
}

// With five cards and the single group {4, 2} the result is 4 2 0 1 3.
std::vector<int> groupLayoutOrder(const PositionGroups& groups, int cardCount) {
    std::vector<int> order;
    std::vector<bool> placed(static_cast<size_t>(std::max(cardCount, 0)), false);
    auto place = [&](int position) {
        if (position < 0 || position >= cardCount || placed[static_cast<size_t>(position)]) return;
        placed[static_cast<size_t>(position)] = true;
        order.push_back(position);
    };
    for (auto& group : groups)
        for (int position : group) place(position);
    for (int position = 0; position < cardCount; ++position) place(position);
    return order;
}

// The indices rise, so a caller can tell from the first entry alone whether group 0, where the
// life sits, is affected.
std::vector<size_t> groupsReaching(const PositionGroups& groups, int minPosition) {
    std::vector<size_t> reaching;
    for (size_t g = 0; g < groups.size(); ++g) {
        auto& group = groups[g];
        if (std::any_of(group.begin(), group.end(), [&](int p) { return p >= minPosition; }))
            reaching.push_back(g);
    }
    return reaching;
}

std::vector<size_t> groupsOfSelection(const PositionGroups& groups,
                                      const std::vector<int>& selected) {
    std::vector<size_t> found;
    for (int position : selected) {
        for (size_t g = 0; g < groups.size(); ++g) {
            auto& group = groups[g];
            if (std::find(group.begin(), group.end(), position) == group.end()) continue;
            if (std::find(found.begin(), found.end(), g) == found.end()) found.push_back(g);
            break;
        }
    }
    // Hits come in selection order; sorting lets removeGroups erase from the back without shifting
    // indices still to be used.
    std::sort(found.begin(), found.end());
    return found;
}

std::string groupSizesText(const PositionGroups& groups) {
    std::string text;
    for (auto& group : groups) text += std::to_string(group.size());
    return text;
}

}  // namespace card::kuzo::quelmar
