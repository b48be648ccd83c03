// Turn actions (draw, take, drop, the swipe drop, the turn change), the mirror of the
// opponent's moves, the two turn timer rings and the special card's letter.
#include <algorithm>
#include <cassert>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random_source.h"
#include "platform/scene.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "table/card_movement.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {
namespace {

constexpr engine::Color ringGreen{0, 1, 0, 1};
constexpr engine::Color ringYellow{1, 235.0f / 255, 4.0f / 255, 1};
constexpr engine::Color ringRed{1, 0, 0, 1};
constexpr float turnSeconds = 30;
constexpr engine::Vec3 handSlot9{485, restingY, 0};
constexpr engine::Vec3 pileSlot{70, 80, 0};
constexpr engine::Vec3 opponentSide{0, 500, 0};

// A timer ring's picture; the layout gives both rings one.
engine::Image& ringImage(const engine::Handle& ring) {
    engine::Image* image = ring->get<engine::Image>();
    assert(image && "a turn timer ring without a picture");
    return *image;
}

const char* const timerIds[] = {"timer",    "timer1",    "timer2",   "timerWarning",
                                "oppTimer", "oppTimer1", "oppTimer2"};

}  // namespace

engine::GameObject* mainGame::topDiscard() const {
    if (!discardPile || discardNumber < 1) return nullptr;
    return discardPile->find("discard" + common::formatNumber(discardNumber));
}

std::string mainGame::topDiscardCode() const {
    const engine::GameObject* top = topDiscard();
    return top ? codeOf(*top) : std::string();
}

void mainGame::hideAllDropControls() {
    for (engine::GameObject* card : handCards())
        if (card)
            if (auto* drop = card->find("dropBtn")) drop->setActive(false);
}

// ----- the local player's moves -----

void mainGame::pullFromDeck() {
    // Once this phone's payload is out its hand is the declared one; before the deal's
    // faces are turned play has not begun.
    if (!isLocalTurn() || playerCardNum != 9 || kuzoClickedBool || !handFacesShown()) return;
    if (cardDeck.empty()) {
        engine::logWarn("the closed deck is empty; nothing to draw");
        return;
    }
    playerCardNum = 10;
    engine::GameObject& card = makeCard(*playerCardCont);
    card.setName(handCardName(9));
    tweens().scale(card, {1, 1, 1}, 0.01f);
    if (auto* image = card.get<engine::Image>()) image->setNativeSize();
    tweens().moveLocal(card, handSlot9, 0.3f).snapping();
    tweens().scale(card, {1, 1, 1}, 0.3f);
    lastPulledCard = &card;

    int k = random().range(0, static_cast<int>(cardDeck.size()));
    std::string code = cardDeck[static_cast<size_t>(k)];
    playerLetter.push_back(code);
    if (auto* image = card.get<engine::Image>()) image->setPicture(facePathOf(code));
    const std::string holder = turnHolder();
    send([&](MatchLink& l) { l.pullFromDeck(code, holder); });
    removeFirst(cardDeck, code);

    setInteractable(kuzoButton, true);
    playSound(cardTake);
}

void mainGame::pullDiscard() {
    if (!isLocalTurn() || kuzoClickedBool || !handFacesShown()) return;
    // One take per turn: the hand holds nine between turns.
    if (playerCardNum != 9) return;
    engine::GameObject* top = topDiscard();
    if (!top) {
        engine::logWarn("the discard pile is empty; nothing to take");
        return;
    }
    playerCardNum += 1;
    discardNumber -= 1;
    top->setName(handCardName(9));
    if (auto* image = top->get<engine::Image>()) image->setNativeSize();
    top->setParent(*playerCardCont);
    tweens().moveLocal(*top, handSlot9, 0.3f).snapping();
    tweens().scale(*top, {1, 1, 1}, 0.3f);
    const std::string holder = turnHolder();
    send([&](MatchLink& l) { l.pullFromDiscard(holder); });
    setInteractable(kuzoButton, true);
    lastPulledCard = top;
    playSound(cardTake);
}

bool mainGame::canDrop() const {
    return isLocalTurn() && playerCardNum > 9 && !kuzoClickedBool;
}

void mainGame::dropCard(engine::GameObject& whichCard) {
    auto position = handPositionOf(whichCard.name());
    if (!position || whichCard.parent() != playerCardCont.get() ||
        *position >= static_cast<int>(playerCardNum)) {
        engine::logWarn("drop refused: '" + whichCard.name() + "' is not a hand card");
        return;
    }
    // A drop gives back the card taken this turn: without a take there is nothing to drop,
    // and a refused drop leaves the groups as they stand.
    if (!canDrop() || codeOf(whichCard).empty()) return;
    const int p = *position;
    hideGroupMarkers();
    breakGroupsReaching(p);
    std::vector<engine::GameObject*> cards = handCards();
    tweens().moveLocal(whichCard, pileSlot, 0.3f);
    tweens().scale(whichCard, {0.7f, 0.7f, 0.7f}, 0.3f);
    hideControls(whichCard);
    if (auto* m = movementOf(whichCard)) m->selected = false;
    discardNumber += 1;
    for (size_t e = static_cast<size_t>(p) + 1; e < cards.size(); ++e) {
        if (!cards[e]) continue;
        cards[e]->setName(handCardName(static_cast<int>(e) - 1));
        moveToHandX(*cards[e], static_cast<int>(e) - 1, 0.3f);
    }
    playerCardNum -= 1;
    whichCard.setName("discard" + common::formatNumber(discardNumber));
    whichCard.setParent(*discardPile);
    // A special card that shows a letter reaches the other phone as a special card.
    std::string sprite =
        countsAsSpecial(whichCard) ? pictureNameOf(specialCode) : pictureNameOf(codeOf(whichCard));
    const std::string holder = turnHolder();
    send([&](MatchLink& l) { l.dropCardSender(sprite, holder); });
    // The whole hand comes down to the resting row: the turn has passed, no card stays
    // raised with a control it can no longer use, and the markers follow the groups left.
    resetGroup();
    forgetSelection();
    changeCurrentPlayer();
    setInteractable(kuzoButton, false);
    playSound(cardTake);
}

void mainGame::dropBySwipe() {
    if (selectedCard.size() == 1 && canDrop()) {
        if (engine::GameObject* card = selectedCard.front().get()) {
            hideControls(*card);
            dropCard(*card);
            return;
        }
    }
    deselectAfterDrag();
    arrangeCard();
}

void mainGame::changeCurrentPlayer() {
    settings().setText("currentPlayer", otherRole(turnHolder()));
    calculatePlayerTime();
}

// ----- the opponent's moves -----

bool mainGame::oppPullFromDeck(const CardCode& drawn) {
    if (!dealLaidOut_) {
        heldCalls_.push_back(HeldDraw{drawn});
        return true;
    }
    const std::string& cardName = drawn.text();
    // The other phone moves no card after its payload.
    if (exchange_.hasReceived()) {
        engine::logWarn("opponent's draw refused: its hand has been declared");
        return false;
    }
    if (std::find(cardDeck.begin(), cardDeck.end(), cardName) == cardDeck.end()) {
        engine::logWarn("opponent's draw refused: '" + cardName + "' is not in the deck");
        return false;
    }
    engine::GameObject& card = makeCard(*oppCardCont);
    tweens().scale(card, {1, 1, 1}, 0.01f);
    if (auto* image = card.get<engine::Image>()) image->setNativeSize();
    tweens().moveLocal(card, opponentSide, 0.5f).snapping();
    removeFirst(cardDeck, cardName);
    playSound(cardTake);
    return true;
}

bool mainGame::oppPullDiscard() {
    if (!dealLaidOut_) {
        heldCalls_.push_back(HeldTake{});
        return true;
    }
    if (exchange_.hasReceived()) {
        engine::logWarn("opponent's take refused: its hand has been declared");
        return false;
    }
    engine::GameObject* top = topDiscard();
    if (!top) {
        engine::logWarn("opponent's take refused: the discard pile is empty");
        return false;
    }
    discardNumber -= 1;
    top->setName("oppCard9");
    hideControls(*top);
    top->setParent(*oppCardCont);
    tweens().moveLocal(*top, opponentSide, 0.3f).snapping();
    tweens().scale(*top, {1, 1, 1}, 0.3f);
    playSound(cardTake);
    return true;
}

bool mainGame::oppDropCard(const DropSprite& sprite) {
    if (!dealLaidOut_) {
        heldCalls_.push_back(HeldDrop{sprite});
        return true;
    }
    const std::string& spriteName = sprite.name();
    // After its payload the other phone only passes the turn ("noCard").
    if (exchange_.hasReceived() && !sprite.isNoCard()) {
        engine::logWarn("opponent's drop refused: its hand has been declared");
        return false;
    }
    if (!sprite.isNoCard()) {
        // Dropped cards come from the opponent's side above the table.
        engine::GameObject& card = cardBack->cloneInto(*oppCardCont);
        card.setLocalPosition({0, 420, 0});
        card.setActive(true);
        tweens().scale(card, {1, 1, 1}, 0.01f);
        if (auto* image = card.get<engine::Image>()) {
            image->setNativeSize();
            image->setPicture("card/" + spriteName);
        }
        card.setParent(*discardPile);
        tweens().moveLocal(card, pileSlot, 0.5f);
        tweens().scale(card, {0.7f, 0.7f, 0.7f}, 0.5f);
        discardNumber += 1;
        card.setName("discard" + common::formatNumber(discardNumber));
        playSound(cardTake);
    }
    changeCurrentPlayer();
    return true;
}

// ----- turn timer -----

void mainGame::calculatePlayerTime() {
    for (const char* id : timerIds) tweens().stop(id);
    for (engine::Image* ring : {&ringImage(timerImg), &ringImage(oppTimerImg)}) {
        ring->fillAmount = 0;
        ring->tint = ringGreen;
    }
    const bool local = isLocalTurn();
    if (local) playSound(turnStart);
    turnStartedAt_ = engine().clock().gameTime();
    startRing(local);
    if (!local) send([](MatchLink& l) { l.checkActivePlayer(); });
}

void mainGame::startRing(bool local) {
    const engine::Handle& ring = local ? timerImg : oppTimerImg;
    ringImage(ring).tint = ringGreen;
    engine::Handle self(&object());
    auto& tw = tweens();
    tw.fill(*ring, 1, turnSeconds)
        .ease(engine::Ease::linear)
        .id(local ? "timer" : "oppTimer")
        .onComplete([this, self, local] {
            if (!self) return;
            if (local)
                timerOver();
            else
                oppTimerIsOver();
        });
    tw.tint(*ring, ringYellow, 10)
        .ease(engine::Ease::linear)
        .delay(local ? 5 : 0)
        .id(local ? "timer1" : "oppTimer1");
    tw.tint(*ring, ringRed, 10)
        .ease(engine::Ease::linear)
        .delay(10)
        .id(local ? "timer2" : "oppTimer2");
    // The last seconds of the own turn are heard as well as seen.
    if (local)
        tw.tint(*ring, ringRed, 0.01f)
            .delay(turnSeconds - 5)
            .id("timerWarning")
            .onComplete([this, self] {
                if (self) playSound(timerWarning);
            });
}

void mainGame::timerOver() {
    // While the exchange runs the turn stays where it is; once it is complete, the
    // declarer's ring passes the turn without touching the declared hand.
    if (kuzoClickedBool && !exchange_.complete()) {
        send([](MatchLink& l) { l.checkActivePlayer(); });
        return;
    }
    if (playerCardNum > 9 && !kuzoClickedBool) {
        engine::GameObject* card = lastPulledCard.get();
        // The card taken last may have moved; it is still the one to give back while it
        // is in the hand, otherwise the card at the take's position goes.
        if (!card || card->parent() != playerCardCont.get() || !handPositionOf(card->name()))
            card = handCard(9);
        if (card) {
            // Shown as the special card it is, whatever letter it was given.
            const std::string code = countsAsSpecial(*card) ? "a special card" : codeOf(*card);
            dropCard(*card);
            timeOutNotice_ = "Time's up: " + code + " dropped";
            timeOutNoticeAt_ = engine().clock().gameTime();
        }
    } else {
        const std::string holder = turnHolder();
        send([&](MatchLink& l) { l.dropCardSender(noCardSprite, holder); });
        deselectAfterDrag();
        changeCurrentPlayer();
    }
    send([](MatchLink& l) { l.checkActivePlayer(); });
}

float mainGame::turnSecondsLeft() const {
    if (turnStartedAt_ < 0 || !roundInPlay() || kuzoClickedBool) return -1;
    const double elapsed = engine().clock().gameTime() - turnStartedAt_;
    return static_cast<float>(std::max(0.0, turnSeconds - elapsed));
}

std::string mainGame::timeOutNotice() const {
    constexpr double shownSeconds = 3;
    if (timeOutNoticeAt_ < 0 || engine().clock().gameTime() - timeOutNoticeAt_ > shownSeconds)
        return {};
    return timeOutNotice_;
}

void mainGame::oppTimerIsOver() {
    send([](MatchLink& l) { l.checkActivePlayer(); });
}

// ----- special card -----

void mainGame::setSpecialCard(engine::GameObject& whichCard) {
    tempSpecialCard = &whichCard;
}

void mainGame::changeSpecialCard(const engine::TextLabel& alphabet) {
    const std::string& letter = alphabet.text;
    if (!isCardCode(letter) || letter == specialCode) {
        engine::logWarn("letter refused: '" + letter + "' is not a capital letter");
        return;
    }
    engine::GameObject* card = tempSpecialCard.get();
    if (!card || !countsAsSpecial(*card)) return;
    if (auto* image = card->get<engine::Image>()) image->setPicture(facePathOf(letter));
    if (auto* m = movementOf(*card)) m->showSpecialOverlay();
}

}  // namespace card::kuzo::quelmar
