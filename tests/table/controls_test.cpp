// Every control of the hand driven by pointer events as a player uses it; after each
// action what the table shows (raised cards, DROP labels, lit GROUP and LIFE, group
// markers) is checked against the hand's rules, and the declaration against the groups
// shown.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/table/table_fixture.h"

namespace card::kuzo::quelmar {
namespace {

class HandControls : public testing::TableFixture {
  protected:
    void draw() {
        tap(*table->closedCardPile);
        ASSERT_EQ(table->playerCardNum, 10);
    }
    void press(const engine::Handle& button) { tap(*button); }
    void flick(engine::GameObject& card) { stroke(at(card), 0, 120); }
    bool isSelected(engine::GameObject& c) {
        return std::find(table->selectedCard.begin(), table->selectedCard.end(),
                         engine::Handle(&c)) != table->selectedCard.end();
    }
    bool anySpecialSelected() {
        return std::any_of(table->selectedCard.begin(), table->selectedCard.end(),
                           [](const engine::Handle& h) { return mainGame::countsAsSpecial(*h); });
    }
    // Lets the hand settle, then checks what it shows against the rules.
    void expectShownTruly(const std::string& after) {
        SCOPED_TRACE("after " + after);
        run(1.0);
        const int count = static_cast<int>(table->playerCardNum);
        for (int i = 0; i < count; ++i) {
            engine::GameObject& c = card(i);
            const bool selected = table->movementOf(c)->selected;
            EXPECT_EQ(c.localPosition().y == selectedY, selected) << "raised card " << i;
            EXPECT_EQ(isSelected(c), selected) << "card " << i;
            EXPECT_FLOAT_EQ(c.localPosition().x, handX(i)) << "card " << i;
            if (c.find("dropBtn")->activeSelf())
                EXPECT_TRUE(selected && table->canDrop()) << "a DROP label on card " << i;
        }
        EXPECT_EQ(table->totalCardSelected, static_cast<float>(table->selectedCard.size()));
        EXPECT_EQ(lit(table->groupBtn), !table->selectedCard.empty()) << "GROUP";
        EXPECT_EQ(lit(table->lifeBtn), table->selectedCard.size() == 3 && !anySpecialSelected())
            << "LIFE";
        // The groups lie side by side from the left, each with its marker under it.
        int next = 0;
        for (size_t g = 0; g < table->allGroup.size(); ++g)
            for (const engine::Handle& member : table->allGroup[g]) {
                ASSERT_TRUE(member);
                EXPECT_EQ(handPositionOf(member->name()), next++) << "group " << g;
            }
        for (size_t m = 0; m < table->groupImg.size(); ++m) {
            const engine::GameObject& marker = *table->groupImg[m];
            ASSERT_EQ(marker.activeSelf(), m < table->allGroup.size()) << "marker " << m;
            if (!marker.activeSelf()) continue;
            const auto& group = table->allGroup[m];
            EXPECT_FLOAT_EQ(marker.localPosition().x, group.front()->localPosition().x - 52);
            EXPECT_NEAR(marker.localScale().x, static_cast<float>(group.size()) * 1.04f, 1e-4);
        }
        EXPECT_EQ(table->lifeImg->activeSelf(), table->lifeSetNew == "true");
    }

    // The group sizes the markers show, as a declaration writes them.
    std::string shownSizes() {
        std::string sizes;
        for (size_t m = 0; m < table->groupImg.size() && table->groupImg[m]->activeSelf(); ++m)
            sizes += std::to_string(table->allGroup[m].size());
        return sizes;
    }
};

TEST_F(HandControls, GroupTakesTheLabelsAndTheDeclarationHoldsTheGroupShown) {
    deal();
    draw();
    expectShownTruly("the draw");
    engine::GameObject& x = card(1);
    for (int i : {2, 1, 0}) tap(card(i));  // E X R
    expectShownTruly("three taps");
    const engine::Vec2 labelOfX = at(*x.find("dropBtn"));
    EXPECT_TRUE(x.find("dropBtn")->activeSelf());
    press(table->groupBtn);
    expectShownTruly("GROUP");
    EXPECT_EQ(hand().substr(0, 6), "E,X,R,");
    // Where X's label stood there is no label now: pressing there drops nothing.
    tapAt(labelOfX);
    expectShownTruly("a press where a label stood");
    EXPECT_EQ(table->playerCardNum, 10);
    ASSERT_EQ(table->allGroup.size(), 1u);
    press(table->kuzoButton);
    ASSERT_TRUE(table->exchange().hasSent());
    EXPECT_EQ(table->exchange().sent().cardPos, shownSizes());
    EXPECT_EQ(table->exchange().sent().cardPos, "3");
    EXPECT_EQ(table->exchange().sent().cardList.substr(0, 6), "E,X,R,");
}

TEST_F(HandControls, LifeLowersTheSelectionAndOneTapSelectsAgain) {
    deal();
    for (int i : {0, 1, 2}) tap(card(i));
    expectShownTruly("three taps");
    EXPECT_TRUE(lit(table->lifeBtn));
    press(table->lifeBtn);
    expectShownTruly("LIFE");
    EXPECT_EQ(table->lifeSetNew, "true");
    tap(card(1));
    expectShownTruly("a tap on a card of the life");
    EXPECT_TRUE(table->movementOf(card(1))->selected) << "one tap selects a grouped card";
    tap(card(1));
    tap(card(5));  // the special card: no life with it
    tap(card(3));
    tap(card(4));
    expectShownTruly("a selection with the special card");
    tap(*table->lifeImg);  // the heart gives the life up
    expectShownTruly("the heart");
    EXPECT_EQ(table->allGroup.size(), 1u) << "the group stays, no longer a life";
}

TEST_F(HandControls, DropLabelTakesItsCardAndTheMarkersFollowTheGroupsLeft) {
    deal();
    draw();
    for (int i : {6, 7}) tap(card(i));
    press(table->groupBtn);  // A B
    for (int i : {2, 3}) tap(card(i));
    press(table->groupBtn);  // A B | X E
    for (int i : {5, 6, 7}) tap(card(i));
    press(table->groupBtn);  // A B | X E | Q D special
    expectShownTruly("three groups");
    ASSERT_EQ(table->allGroup.size(), 3u);
    // Dropping a card of the middle group breaks it and the one right of it.
    engine::GameObject& e = card(3);
    tap(e);
    expectShownTruly("a tap on E");
    tap(*e.find("dropBtn"));
    EXPECT_EQ(e.parent(), table->discardPile.get());
    expectShownTruly("DROP");
    EXPECT_EQ(table->allGroup.size(), 1u);
    EXPECT_EQ(client->settings().getText("currentPlayer"), "player2");
    // Off the turn a selected card shows no label.
    tap(card(4));
    expectShownTruly("a tap off the turn");
    EXPECT_FALSE(card(4).find("dropBtn")->activeSelf());
}

TEST_F(HandControls, DroppingTheFirstGroupsCardLeavesNoMarkerBehind) {
    deal();
    draw();
    for (int i : {0, 1, 2}) tap(card(i));
    press(table->lifeBtn);
    for (int i : {3, 4}) tap(card(i));
    press(table->groupBtn);
    expectShownTruly("a life and a group");
    engine::GameObject& r = card(0);
    tap(r);
    tap(*r.find("dropBtn"));
    expectShownTruly("DROP of the life's first card");
    EXPECT_TRUE(table->allGroup.empty());
    EXPECT_EQ(table->lifeSetNew, "false") << "no life stands";
}

TEST_F(HandControls, AFlickOfACardDropsThatCard) {
    deal();
    flick(card(3));
    expectShownTruly("a flick with nothing taken");
    EXPECT_EQ(table->playerCardNum, 9);
    draw();
    tap(card(0));
    engine::GameObject& q = card(3);
    flick(q);
    EXPECT_EQ(q.parent(), table->discardPile.get()) << "the flicked card, not the selected one";
    expectShownTruly("a flick after the draw");
    EXPECT_EQ(table->playerCardNum, 9);
    EXPECT_EQ(hand().substr(0, 22), "R,X,E,D,special,A,B,C,");
    EXPECT_EQ(client->settings().getText("currentPlayer"), "player2");
}

TEST_F(HandControls, ASwipeOnTheFeltDropsTheOneSelectedCard) {
    deal();
    draw();
    engine::GameObject& d = card(4);
    tap(d);
    stroke({0, 100}, 10, 150);
    EXPECT_EQ(d.parent(), table->discardPile.get());
    expectShownTruly("a swipe");
}

TEST_F(HandControls, TheNextRoundStartsWithNothingLit) {
    deal();
    draw();
    tap(card(0));
    tap(card(1));
    ASSERT_TRUE(lit(table->groupBtn));
    press(table->kuzoButton);
    ASSERT_TRUE(table->exchange().hasSent());
    table->kuzoClickEcho(table->exchange().sent());
    table->oppKuzoClick({"J,K,L,M,N,O,P,S,T,", "", "false", "false"});
    ASSERT_TRUE(table->roundOver());
    table->restartRound();
    EXPECT_FALSE(lit(table->groupBtn));
    EXPECT_FALSE(lit(table->lifeBtn));
    deal();
    expectShownTruly("the next deal");
}

}  // namespace
}  // namespace card::kuzo::quelmar
