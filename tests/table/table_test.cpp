// One table on a headless client, without a room: the deal, the hand's selection,
// dragging, groups, drops, the timer and the special card, driven through the pointer
// where a player would use it.
#include <gtest/gtest.h>

#include <memory>

#include "frontend/game_client.h"
#include "match/main_game_scene.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "table/card_movement.h"
#include "table/main_game.h"
#include "tests/table/table_fixture.h"

namespace card::kuzo::quelmar {
namespace {

// The table's fixture, with the taps and drags these tests make.
class TableTest : public testing::TableFixture {
  protected:
    // Taps until the card is selected (a grouped card is deselected by its first tap).
    // Lets the hand settle first: a player taps cards where they rest.
    void select(int position) {
        run(0.35);
        engine::GameObject& c = card(position);
        tap(c);
        if (!table->movementOf(c)->selected) tap(c);
        ASSERT_TRUE(table->movementOf(c)->selected);
    }
    // Drags sideways in `steps` pointer movements (each movement reorders the hand).
    void drag(engine::GameObject& o, float dx, int steps = 10) {
        engine::Vec2 from = at(o);
        input().pointerDownAt(from);
        client->engine().frame(1.0 / 60);
        for (int step = 1; step <= steps; ++step) {
            input().pointerMoveTo({from.x + dx * step / steps, from.y});
            client->engine().frame(1.0 / 60);
        }
        input().pointerUpAt({from.x + dx, from.y});
        client->engine().frame(1.0 / 60);
    }
    std::string hand() {
        std::string codes;
        for (int i = 0; i < static_cast<int>(table->playerCardNum); ++i)
            codes += mainGame::codeOf(card(i)) + ",";
        return codes;
    }
    bool interactable(const engine::Handle& h) { return h->get<engine::Button>()->interactable; }
};

TEST_F(TableTest, StartUpBuildsTheDeckAndTheCaption) {
    EXPECT_EQ(table->cardDeck.size(), 64u);
    EXPECT_EQ(table->levelText->get<engine::TextLabel>()->text, "Level 3");
    EXPECT_FALSE(interactable(table->kuzoButton));
    EXPECT_EQ(client->settings().getFloat("points"), 101);
}

TEST_F(TableTest, DealShowsBacksThenTheHandAndTheFirstDiscard) {
    ASSERT_TRUE(table->multiSetCard(testDeal()));
    EXPECT_EQ(table->cardDeck.size(), 45u);
    EXPECT_EQ(table->firstDiscard, "Z");
    table->dealCard();
    run(1.0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(mainGame::codeOf(card(i)), "") << "still a back";
    run(2.5);
    EXPECT_EQ(hand(), "R,X,E,Q,D,special,A,B,C,");
    EXPECT_EQ(table->playerCardNum, 9);
    EXPECT_EQ(table->oppCardNum, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NE(table->oppCardCont->find("oppCard" + std::to_string(i)), nullptr);
        EXPECT_FLOAT_EQ(card(i).localPosition().x, handX(i));
        EXPECT_FLOAT_EQ(card(i).localPosition().y, restingY);
        EXPECT_FLOAT_EQ(card(i).localScale().x, 1);
    }
    auto* first = table->discardPile->find("discard1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mainGame::codeOf(*first), "Z");
    EXPECT_FLOAT_EQ(table->opponentHand->localScale().x, 0.5f);
    // A second showing of the same deal is refused.
    table->dealCard();
    EXPECT_EQ(table->playerCardCont->childCount(), 9u);
}

TEST_F(TableTest, RefusedDealsLeaveTheTableAsItWas) {
    // The deck holds two of each letter but A, E, H, I, N, O, R, S and T.
    EXPECT_FALSE(table->multiSetCard(*Deal::parse("B,B,B,Q,D,special,A,B,C,J,K,L,M,N,O,P,S,T,Z")));
    EXPECT_EQ(table->cardDeck.size(), 64u);
    EXPECT_TRUE(table->playerLetter.empty());
    // A deal holding the same letter twice removes two of its entries, not all.
    ASSERT_TRUE(table->multiSetCard(*Deal::parse("A,A,E,Q,D,special,R,B,C,J,K,L,M,N,O,P,S,T,Z")));
    EXPECT_EQ(std::count(table->cardDeck.begin(), table->cardDeck.end(), "A"), 1);
}

TEST_F(TableTest, TapSelectsAndDeselects) {
    deal();
    engine::GameObject& c = card(0);
    tap(c);
    run(0.3);
    EXPECT_TRUE(table->movementOf(c)->selected);
    EXPECT_EQ(table->totalCardSelected, 1);
    EXPECT_EQ(table->selectedCard.size(), 1u);
    EXPECT_FLOAT_EQ(c.localPosition().y, selectedY);
    EXPECT_FALSE(c.find("dropBtn")->activeSelf()) << "nine cards: no drop control";
    EXPECT_TRUE(interactable(table->groupBtn));
    tap(c);
    run(0.3);
    EXPECT_FALSE(table->movementOf(c)->selected);
    EXPECT_EQ(table->totalCardSelected, 0);
    EXPECT_TRUE(table->selectedCard.empty());
    EXPECT_FLOAT_EQ(c.localPosition().y, restingY);
    // Tapping an opponent card does nothing.
    tap(*table->oppCardCont->find("oppCard0"));
    EXPECT_EQ(table->totalCardSelected, 0);
}

TEST_F(TableTest, DragIntoADropZoneRenamesTheHand) {
    deal();
    select(0);
    engine::GameObject& e = card(2);
    drag(e, 200);  // from x -250 to -50: the zone of position 4
    EXPECT_EQ(e.name(), "playerCard4");
    EXPECT_EQ(hand(), "R,X,Q,D,E,special,A,B,C,");
    run(1.0);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(card(i).localPosition().x, handX(i)) << i;
    EXPECT_EQ(table->totalCardSelected, 0);
    EXPECT_TRUE(table->selectedCard.empty());
    EXPECT_FALSE(table->movementOf(card(0))->selected);
    EXPECT_FALSE(interactable(table->groupBtn));
    EXPECT_FALSE(interactable(table->lifeBtn));
}

TEST_F(TableTest, DragBeyondTheLastPositionSlidesBack) {
    deal();
    engine::GameObject& e = card(2);
    drag(e, 700, 1);  // one movement straight past the last position
    EXPECT_EQ(e.name(), "playerCard2");
    run(1.0);
    EXPECT_FLOAT_EQ(e.localPosition().x, handX(2));
    EXPECT_EQ(hand(), "R,X,E,Q,D,special,A,B,C,");
}

TEST_F(TableTest, LifeControlFollowsTheSelectionAndTheLevel) {
    deal();
    select(0);
    select(1);
    EXPECT_FALSE(interactable(table->lifeBtn));
    select(2);
    EXPECT_TRUE(interactable(table->lifeBtn));
    select(3);
    EXPECT_FALSE(interactable(table->lifeBtn));
    tap(card(3));
    EXPECT_TRUE(interactable(table->lifeBtn));
    tap(card(2));
    select(5);  // the special card
    EXPECT_TRUE(table->specialSelected);
    EXPECT_FALSE(interactable(table->lifeBtn));
    // No level stored, or one that is not a level: the life is three cards, as at level 3.
    tap(card(5));
    select(4);
    EXPECT_EQ(table->totalCardSelected, 3);
    for (float stored : {0.0f, 12.0f, 4.5f}) {
        client->settings().setFloat("currentLevel", stored);
        tap(card(4));
        select(4);
        EXPECT_TRUE(interactable(table->lifeBtn)) << stored;
    }
    client->settings().deleteKey("currentLevel");
    tap(card(4));
    select(4);
    EXPECT_TRUE(interactable(table->lifeBtn)) << "no level stored";
    client->settings().setFloat("currentLevel", 4);
    tap(card(4));
    select(4);
    EXPECT_FALSE(interactable(table->lifeBtn)) << "level 4: a life is four cards";
}

TEST_F(TableTest, GroupsTakeTheFirstPositionsInSelectionOrder) {
    deal();
    select(7);  // B
    select(6);  // A
    table->groupBtn->get<engine::Button>()->click();
    EXPECT_EQ(hand(), "B,A,R,X,E,Q,D,special,C,");
    select(2);  // R
    select(4);  // E
    select(6);  // D
    table->groupBtn->get<engine::Button>()->click();
    EXPECT_EQ(hand(), "B,A,R,E,D,X,Q,special,C,");
    ASSERT_EQ(table->allGroup.size(), 2u);
    EXPECT_EQ(table->allGroup[1].size(), 3u);
    run(0.7);
    EXPECT_TRUE(table->groupImg[0]->activeSelf());
    EXPECT_TRUE(table->groupImg[1]->activeSelf());
    EXPECT_FALSE(table->groupImg[2]->activeSelf());
    EXPECT_FLOAT_EQ(table->groupImg[1]->localPosition().x, handX(2) - 52);
    EXPECT_NEAR(table->groupImg[1]->localScale().x, 3 * 1.04f, 1e-4);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(card(i).localPosition().x, handX(i));
    // Grouping with nothing selected changes nothing.
    table->createGroup();
    EXPECT_EQ(table->allGroup.size(), 2u);
}

TEST_F(TableTest, ALifeOfCardsFromTwoGroupsRemovesBoth) {
    deal();
    select(6);
    select(7);
    table->createGroup();  // A B | R X E Q D special C
    select(2);
    select(4);
    table->createGroup();  // A B | R E | X Q D special C
    ASSERT_EQ(hand(), "A,B,R,E,X,Q,D,special,C,");
    select(1);  // B
    select(3);  // E
    select(4);  // X
    // The earlier groupings left their cards counted as selected, so the life control
    // stays off here; the life operation itself is what this case is about.
    table->createLife();
    EXPECT_EQ(hand(), "B,E,X,A,R,Q,D,special,C,");
    ASSERT_EQ(table->allGroup.size(), 1u);
    EXPECT_EQ(table->lifeSetNew, "true");
    // A new life without shared cards pushes the old one to group 1.
    select(5);
    select(6);
    select(8);
    table->createLife();
    ASSERT_EQ(table->allGroup.size(), 2u);
    EXPECT_EQ(hand(), "Q,D,C,B,E,X,A,R,special,");
    table->breakLife();
    EXPECT_EQ(table->lifeSetNew, "false");
    EXPECT_EQ(table->allGroup.size(), 2u);
}

TEST_F(TableTest, DragsBreakTheGroupsRightOfTheCard) {
    deal();
    select(0);
    select(1);
    select(2);
    table->createLife();  // R X E life
    select(3);
    select(4);
    table->createGroup();  // Q D
    ASSERT_EQ(table->allGroup.size(), 2u);
    drag(card(0), 30);  // not the life's last card: the life and every group right of it go
    EXPECT_TRUE(table->allGroup.empty());
    EXPECT_EQ(table->lifeSetNew, "false");
    run(1.0);
    select(0);
    select(1);
    table->createGroup();  // the first two cards
    engine::GameObject& last = card(1);
    drag(last, 420);  // the group's last card dragged right stays in its group
    ASSERT_EQ(table->allGroup.size(), 1u);
    EXPECT_EQ(table->allGroup[0].back(), engine::Handle(&last));
}

TEST_F(TableTest, DrawAndDropRenameTheHandAndPassTheTurn) {
    deal();
    table->pullFromDeck();
    ASSERT_EQ(table->playerCardNum, 10);
    EXPECT_EQ(table->cardDeck.size(), 44u);
    EXPECT_EQ(card(9).get<engine::Image>()->pictureName(), "Card_" + table->playerLetter.back());
    EXPECT_TRUE(interactable(table->kuzoButton));
    table->pullFromDeck();
    table->pullDiscard();
    EXPECT_EQ(table->playerCardNum, 10) << "one take per turn";
    std::string afterThree = mainGame::codeOf(card(4));
    engine::GameObject& dropped = card(3);
    table->dropCard(dropped);
    EXPECT_EQ(table->playerCardNum, 9);
    EXPECT_EQ(dropped.name(), "discard2");
    EXPECT_EQ(dropped.parent(), table->discardPile.get());
    EXPECT_EQ(mainGame::codeOf(card(3)), afterThree);
    EXPECT_EQ(table->handCard(9), nullptr);
    EXPECT_EQ(client->settings().getText("currentPlayer"), "player2");
    EXPECT_FALSE(interactable(table->kuzoButton));
    run(0.5);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(card(i).localPosition().x, handX(i));
    // Off the turn nothing is taken.
    table->pullFromDeck();
    tap(*table->discardPile->find("discard2"));
    EXPECT_EQ(table->playerCardNum, 9);
}

TEST_F(TableTest, DropOfAGroupCardRemovesItsGroupAndThoseRightOfIt) {
    deal();
    table->pullDiscard();  // Z becomes playerCard9
    ASSERT_EQ(table->playerCardNum, 10);
    for (int g = 0; g < 4; ++g) {
        select(2 * g);
        select(2 * g + 1);
        if (g == 0)
            table->createLife();
        else
            table->createGroup();
    }
    ASSERT_EQ(table->allGroup.size(), 4u);
    table->dropCard(card(2));
    ASSERT_EQ(table->allGroup.size(), 1u);
    EXPECT_EQ(table->lifeSetNew, "true");
    EXPECT_EQ(table->discardNumber, 1);
}

TEST_F(TableTest, SwipeDropsTheOneSelectedCardAndOtherwiseLowersTheHand) {
    deal();
    table->pullFromDeck();
    select(0);
    select(1);
    auto swipeUp = [&] {
        input().pointerDownAt({0, 100});
        client->engine().frame(1.0 / 60);
        input().pointerMoveTo({10, 200});
        client->engine().frame(1.0 / 60);
        input().pointerUpAt({10, 250});
        client->engine().frame(1.0 / 60);
    };
    swipeUp();
    EXPECT_EQ(table->playerCardNum, 10) << "two selected: no drop";
    EXPECT_EQ(table->totalCardSelected, 0);
    run(1.0);
    select(4);
    engine::GameObject& chosen = card(4);
    swipeUp();
    EXPECT_EQ(table->playerCardNum, 9);
    EXPECT_EQ(chosen.parent(), table->discardPile.get());
}

TEST_F(TableTest, SpecialCardTakesALetterAndStaysSpecial) {
    deal();
    engine::GameObject& special = card(5);
    select(5);
    engine::GameObject* change = special.find("changeBtn");
    EXPECT_TRUE(change->activeSelf());
    select(0);
    EXPECT_FALSE(change->activeSelf()) << "a second selected card hides it";
    tap(card(0));
    tap(special);
    select(5);
    ASSERT_TRUE(change->activeSelf());
    tap(*change);  // the letter change control opens the chooser
    engine::GameObject* chooser = client->engine().scene()->findDeep("selectLetter");
    ASSERT_TRUE(chooser->activeInHierarchy());
    chooser->find("letters/letterE")->get<engine::Button>()->click();
    chooser->find("confirm")->get<engine::Button>()->click();
    EXPECT_FALSE(chooser->activeSelf());
    EXPECT_EQ(special.get<engine::Image>()->pictureName(), "Card_E");
    EXPECT_TRUE(special.find("specialMask")->activeSelf());
    EXPECT_TRUE(mainGame::countsAsSpecial(special));
    // Still special: no life with it.
    tap(special);
    select(0);
    select(1);
    select(5);
    EXPECT_FALSE(interactable(table->lifeBtn));
    // A text that is not a capital letter is refused.
    engine::TextLabel bad("ee");
    table->changeSpecialCard(bad);
    EXPECT_EQ(special.get<engine::Image>()->pictureName(), "Card_E");
}

TEST_F(TableTest, DeselectAllOnlyWithTenCards) {
    deal();
    select(0);
    table->deselectAllCards();
    EXPECT_EQ(table->totalCardSelected, 1);
    table->pullFromDeck();
    table->deselectAllCards();
    EXPECT_EQ(table->totalCardSelected, 0);
}

TEST_F(TableTest, TurnTimerRunsOutWithAndWithoutATakenCard) {
    deal();  // the local ring started at 3 s
    auto* ring = table->timerImg->get<engine::Image>();
    auto* oppRing = table->oppTimerImg->get<engine::Image>();
    run(1.0);
    EXPECT_EQ(ring->tint, (engine::Color{0, 1, 0, 1}));
    run(13.5);
    EXPECT_NEAR(ring->fillAmount, 0.5f, 0.02f);
    EXPECT_EQ(oppRing->fillAmount, 0);
    run(16);
    // No card taken: the turn passes with nothing dropped.
    EXPECT_EQ(client->settings().getText("currentPlayer"), "player2");
    EXPECT_EQ(table->discardNumber, 1);
    EXPECT_EQ(ring->fillAmount, 0);
    // The opponent's time-out does not give the turn back.
    run(31);
    EXPECT_EQ(client->settings().getText("currentPlayer"), "player2");
    // With a taken card, the card taken last goes back to the pile.
    table->changeCurrentPlayer();
    table->pullFromDeck();
    engine::GameObject* drawn = table->lastPulledCard.get();
    select(0);
    drag(*drawn, -400);
    run(31);
    EXPECT_EQ(table->playerCardNum, 9);
    EXPECT_EQ(drawn->parent(), table->discardPile.get());
    EXPECT_EQ(client->settings().getText("currentPlayer"), "player2");
}

TEST_F(TableTest, EmptyDeckAndEmptyPileAreRefused) {
    deal();
    table->cardDeck.clear();
    table->pullFromDeck();
    EXPECT_EQ(table->playerCardNum, 9);
    EXPECT_FALSE(table->oppPullFromDeck(*CardCode::parse("A")));
    EXPECT_TRUE(table->oppPullDiscard());
    EXPECT_FALSE(table->oppPullDiscard());
    EXPECT_EQ(table->discardNumber, 0);
    EXPECT_EQ(client->settings().getText("currentPlayer"), "player1");
}

}  // namespace
}  // namespace card::kuzo::quelmar
