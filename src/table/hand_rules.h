// The hand's layout and groups as plain functions of hand positions: where a position
// lies, which position a dragged card falls into, the order a drag or a grouping gives
// the hand, and which groups a drag or a drop breaks. The table maps its card objects to
// positions, asks these, and moves the objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card::kuzo::quelmar {

// A group as the hand positions of its cards, in the group's order.
using PositionGroup = std::vector<int>;
using PositionGroups = std::vector<PositionGroup>;

inline constexpr float restingY = -125;
inline constexpr float selectedY = -105;
inline constexpr float handSpacing = 105;
inline constexpr float handStartX = -460;
inline constexpr int maxHandSize = 10;
inline constexpr const char* handCardPrefix = "playerCard";

// Local x inside the hand container of hand position i: 105 i - 460.
float handX(int position);

// "playerCard" + position.
std::string handCardName(int position);
// The position a hand card's name carries ("playerCard7" -> 7); nullopt for any other
// name or a position outside 0..9.
std::optional<int> handPositionOf(std::string_view name);

// The position whose drop zone (105 b - 565, 105 b - 460] holds localX, searched over
// 0..cardCount-1; the start position when none holds it.
int dragTarget(float localX, int startPosition, int cardCount);

// The hand after moving the card at `from` to `to`: for each new position, the old
// position of the card that takes it. Out-of-range positions leave the order as it is.
std::vector<int> dragOrder(int cardCount, int from, int to);

// The group layout: the cards of every group in group order, then the ungrouped cards by
// position. For each new position, the old position of its card. Positions in the groups
// outside 0..cardCount-1, or repeated, are skipped so the result is always a permutation.
std::vector<int> groupLayoutOrder(const PositionGroups& groups, int cardCount);

// Indices of the groups holding a card at `minPosition` or right of it, in group order.
// A drag tests with (dragged position + 1), a drop with the dropped position.
std::vector<size_t> groupsReaching(const PositionGroups& groups, int minPosition);

// Indices of the groups that hold any of the selected positions (each group once, in
// group order): the groups a new life or group replaces.
std::vector<size_t> groupsOfSelection(const PositionGroups& groups,
                                      const std::vector<int>& selected);

// The group sizes as decimal integers joined without separators ("342"; "" for none).
std::string groupSizesText(const PositionGroups& groups);

}  // namespace card::kuzo::quelmar
