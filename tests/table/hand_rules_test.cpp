/*
 * Checks the arithmetic of the hand on plain values, without a table: where positions lie, where a
 * dragged card lands, how drags and groupings reorder the cards, and which groups a move breaks.
 * In the expected orders, entry i is the old position of the card that ends up at i. The swipe
 * test at the end judges a pointer movement by its direction and length.
 */
#include "table/hand_rules.h"

#include <gtest/gtest.h>

#include "table/swipe.h"

namespace card::kuzo::quelmar {
namespace {

// Positions lie 105 apart from -460, so position 8 is at -460 + 8 * 105 = 380. A name counts only
// when exactly one digit follows playerCard.
TEST(HandLayout, PositionsAndNames) {
    EXPECT_EQ(handX(0), -460);
    EXPECT_EQ(handX(8), 380);
    EXPECT_EQ(handX(9), 485);
    struct Case {
        const char* name;
        std::optional<int> position;
    } cases[] = {
        {"playerCard0", 0},
        {"playerCard9", 9},
        {"playerCard10", std::nullopt},
        {"playerCard01", std::nullopt},
        {"playerCard", std::nullopt},
        {"oppCard1", std::nullopt},
        {"playerCard-1", std::nullopt},
        {"playerCard3x", std::nullopt},
        {"discard1", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(handPositionOf(c.name), c.position) << c.name;
}

TEST(HandLayout, DragTargetByDropZone) {
    struct Case {
        float x;
        int start, count, target;
    } cases[] = {
        {-50, 2, 10, 4},                     // zone of 4 is (-145, -40]
        {-40, 2, 10, 4},                     // the zone ends at the position itself
        {-145, 2, 10, 3},                    // ... and does not include its left end
        {-460, 5, 10, 0}, {-565, 5, 10, 5},  // left of the zone of 0: keeps its position
        {381, 2, 9, 2},                      // right of the last position of a nine-card hand
        {485, 2, 10, 9},  {600, 2, 10, 2},
    };
    for (auto& c : cases) EXPECT_EQ(dragTarget(c.x, c.start, c.count), c.target) << c.x;
}

// Moving position 2 to 4 shifts the cards at 3 and 4 one place left. A start outside the hand,
// such as 5 with three cards, leaves the order unchanged.
TEST(HandLayout, DragOrderMovesOneCard) {
    EXPECT_EQ(dragOrder(10, 2, 4), std::vector<int>({0, 1, 3, 4, 2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(dragOrder(5, 4, 0), std::vector<int>({4, 0, 1, 2, 3}));
    EXPECT_EQ(dragOrder(3, 1, 1), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(dragOrder(3, 5, 0), std::vector<int>({0, 1, 2}));
}

TEST(Groups, LayoutPutsGroupsFirstThenTheRestByPosition) {
    struct Case {
        PositionGroups groups;
        int count;
        std::vector<int> order;
    } cases[] = {
        {{{5, 2, 7}}, 9, {5, 2, 7, 0, 1, 3, 4, 6, 8}},
        {{{5, 2, 7}, {0}}, 10, {5, 2, 7, 0, 1, 3, 4, 6, 8, 9}},
        {{}, 3, {0, 1, 2}},
        {{{2, 2, 12, -1}}, 4, {2, 0, 1, 3}},  // repeats and strays never break the permutation
    };
    for (auto& c : cases) EXPECT_EQ(groupLayoutOrder(c.groups, c.count), c.order);
}

// A group is reached when it holds a position at or past the given one. A drag asks from one past
// the card, so a group survives when its last card is dragged; a drop asks from the card itself.
TEST(Groups, WhichGroupsADragOrADropBreaks) {
    PositionGroups groups = {{0, 1, 2}, {3, 4}, {5, 6, 7}, {8}};
    EXPECT_EQ(groupsReaching(groups, 2), std::vector<size_t>({0, 1, 2, 3}));  // drag of pos 1
    EXPECT_EQ(groupsReaching(groups, 3), std::vector<size_t>({1, 2, 3}));     // drag of pos 2
    EXPECT_EQ(groupsReaching(groups, 4), std::vector<size_t>({1, 2, 3}));     // drop of pos 4
    EXPECT_EQ(groupsReaching(groups, 9), std::vector<size_t>());
    // Positions 6 and 5 share group 2, yet its index comes back once, and the indexes ascend
    // whatever the selection order.
    EXPECT_EQ(groupsOfSelection(groups, {6, 1, 5}), std::vector<size_t>({0, 2}));
    EXPECT_EQ(groupsOfSelection(groups, {9}), std::vector<size_t>());
    EXPECT_EQ(groupSizesText({{0, 1, 2}, {3, 4, 5, 6}, {7, 8}}), "342");
    EXPECT_EQ(groupSizesText({}), "");
}

// {100, 50} rises at about 27 degrees and fails; {0, 3} points straight up but is too short.
TEST(Swipe, UpwardSteeperThanThirtyDegrees) {
    struct Case {
        engine::Vec2 movement;
        bool swipe;
    } cases[] = {
        {{0, 100}, true}, {{100, 100}, true}, {{100, 50}, false}, {{0, -100}, false},
        {{0, 0}, false},  {{0, 3}, false},    {{-30, 60}, true},
    };
    for (auto& c : cases)
        EXPECT_EQ(Swipe::isUpwardSwipe(c.movement), c.swipe) << c.movement.x << "," << c.movement.y;
}

}  // namespace
}  // namespace card::kuzo::quelmar
