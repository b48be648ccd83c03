// The table's start-up, the deal (making, applying, showing) and the queries every other
// part of the table uses.
#include "table/main_game.h"

#include <cassert>

#include "common/text.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random_source.h"
#include "platform/scene.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/current_level.h"
#include "table/card_movement.h"

namespace card::kuzo::quelmar {
namespace {

void setLabel(const engine::Handle& h, const std::string& text) {
    engine::setLabelText(h, text);
}

}  // namespace

engine::SettingsStore& mainGame::settings() const {
    return engine().require<engine::SettingsStore>();
}

engine::RandomSource& mainGame::random() const {
    return engine().require<engine::RandomSource>();
}

// Needs a bound launch object that carries a MatchLink; a missing one is treated as a layout
// error, not as a state to recover from.
MatchLink& mainGame::link() const {
    MatchLink* l = launch ? launch->get<MatchLink>() : nullptr;
    assert(l && "the table's launch object carries no match link");
    return *l;
}

void mainGame::onShow() {
    // Runs as the scene opens, before any room event of the first frame, so the deck is
    // built before the joining phone deals.
    startUp();
}

// Reached from onShow and from createPlayerCard, whichever comes first. The flag matters because a
// second run would append another deck to cardDeck and reset the points and the round.
void mainGame::startUp() {
    if (startedUp_) return;
    startedUp_ = true;
    setLabel(levelText, "Level " + common::formatNumber(currentLevel(settings())));
    setCardDeck();
    setInteractable(kuzoButton, false);
    // Every match starts from this balance, and its rounds count from 1, whichever screen
    // led here.
    settings().setValues({{"points", 101.0f}, {"currentRound", 1.0f}});
}

// Appends to cardDeck without clearing it, so the deck has to be empty beforehand to end up with
// exactly one set.
void mainGame::setCardDeck() {
    CodeList full = buildDeck();
    cardDeck.insert(cardDeck.end(), full.begin(), full.end());
}

std::optional<Deal> mainGame::createPlayerCard() {
    startUp();
    if (cardDeck.size() < static_cast<size_t>(dealEntryCount)) {
        engine::logWarn("cannot deal: the deck holds only " + std::to_string(cardDeck.size()) +
                        " entries");
        return std::nullopt;
    }
    // For now playerLetter holds the entries of the whole deal, not a hand. multiSetCard compares
    // them with the deal it is given and then cuts them down to this phone's own hand.
    playerLetter = drawRandom(cardDeck, dealEntryCount, random());
    std::optional<Deal> deal = Deal::fromEntries(playerLetter);
    assert(deal && "the deck holds an entry that is not a card code");
    return deal;
}

CodeList mainGame::GetIntsFromString(const std::string& str) const {
    return splitCodes(str);
}

// Every check comes before the first write, so a refusal leaves deck and hand as they were. On
// player1 the same deal cannot be applied twice in a row, because the first time leaves the deck
// short of fullDeckSize.
bool mainGame::multiSetCard(const Deal& bothHand) {
    const CodeList& entries = bothHand.entries();
    const std::string role = ownRole();
    // A deal is applied to a full deck only: at the start of a match or after the reset.
    if (role == player1Role &&
        (cardDeck.size() != static_cast<size_t>(fullDeckSize) || !holdsAll(cardDeck, entries))) {
        engine::logWarn("deal refused: the deck is not full or does not hold its entries");
        return false;
    }
    // The dealing phone removed the entries when it dealt; it accepts only its own deal.
    if (role == player2Role && playerLetter != entries) {
        engine::logWarn("deal refused: it is not the deal this phone made");
        return false;
    }
    if (!isRole(role)) {
        engine::logWarn("deal refused: this phone has no role");
        return false;
    }
    playerLetter = bothHand.handOf(role);
    playerCardNum = 0;
    // Only player1 removes the entries here; player2's deck lost them in createPlayerCard, and a
    // second pass could take other copies of the same codes.
    if (role == player1Role)
        for (auto& code : entries) removeFirst(cardDeck, code);
    firstDiscard = bothHand.firstDiscard();
    return true;
}

// Shows what multiSetCard stored, so that has to succeed first; the size check also turns away a
// playerLetter that still holds a whole deal. The cards are all created at once and only their
// tween delays spread them out.
void mainGame::dealCard() {
    if (playerCardNum != 0 || oppCardNum != 0) {
        engine::logWarn("deal not shown: a hand is on the table");
        return;
    }
    if (playerLetter.size() != static_cast<size_t>(dealtHandSize) || !cardBack) {
        engine::logWarn("deal not shown: no deal has been applied");
        return;
    }
    surrenderState = "false";
    setLabel(roundText, "Round " + common::formatNumber(settings().getFloat("currentRound", 1)));
    currentCardReceiver = 0;
    for (int i = 0; i < 2 * dealtHandSize; ++i) dealOneCard();
    startTask(setCard());
    updatePoint();
    playSound(cardShuffle);
}

// The world position is set after cloning into the container, so each card starts at the card back
// whatever the container's own offset, and the local tweens carry it from there.
engine::GameObject& mainGame::makeCard(engine::GameObject& container) {
    engine::GameObject& card = cardBack->cloneInto(container);
    card.setWorldPosition(cardBack->worldPosition());
    card.setActive(true);
    return card;
}

// currentCardReceiver alternates 0 and 1, starting with the local hand. The delay is read before
// the count rises: the first local card starts at 0 s, the first opponent card and the second
// local card both at 0.2 s, the second opponent card at 0.4 s.
void mainGame::dealOneCard() {
    auto& tw = tweens();
    // Each opponent card follows the local card before it by 0.2 s: both use the local count.
    const float delay = playerCardNum * 0.2f;
    engine::GameObject* card = nullptr;
    if (currentCardReceiver == 0) {
        card = &makeCard(*playerCardCont);
        card->setName(handCardName(static_cast<int>(playerCardNum)));
        tw.moveLocal(*card, {0, restingY, 0}, 0.3f).delay(delay);
        tw.scale(*card, {1, 1, 1}, 0.3f).delay(delay);
        playerCardNum += 1;
        currentCardReceiver = 1;
    } else {
        card = &makeCard(*oppCardCont);
        card->setName("oppCard" + common::formatNumber(oppCardNum));
        tw.moveLocal(*card, {0, 390, 0}, 0.3f).delay(delay);
        oppCardNum += 1;
        currentCardReceiver = 0;
    }
    card->setLocalScale({0.7f, 0.7f, 1});
    if (auto* image = card->get<engine::Image>()) image->setNativeSize();
}

// The first wait lets the dealt cards arrive before they spread out: with nine per hand the last
// local card starts at 1.6 s and lands at 1.9 s. Each card then flips in turn; card 3 shrinks from
// 0.6 s, changes its picture at 0.8 s and is full size at 1.0 s.
engine::Task mainGame::setCard() {
    co_await engine::wait(2.0);
    auto& tw = tweens();
    for (int i = 0; i < static_cast<int>(playerCardNum); ++i) {
        engine::GameObject* card = handCard(i);
        if (!card) continue;
        tw.moveLocalX(*card, handX(i), 0.3f).snapping();
        // The callback runs later, so it keeps a handle and tests it instead of holding a raw
        // pointer to a card that may be gone by then.
        engine::Handle h(card);
        tw.scale(*card, {0, 1.8f, 0}, 0.2f).delay(0.3f + 0.1f * i).onComplete([this, h, i] {
            if (auto* c = h.get()) changeCard(*c, i);
        });
        tw.scale(*card, {1, 1, 1}, 0.2f).delay(0.5f + 0.1f * i);
    }
    // Runs while the cards are still flipping. Calls held back from the other phone are applied in
    // here, one second before the turn timer starts.
    layFirstDiscard();
    if (opponentHand)
        tw.scale(*opponentHand, {0.5f, 0.5f, 0.5f}, 0.5f).ease(engine::Ease::outBounce);
    co_await engine::wait(1.0);
    calculatePlayerTime();
}

void mainGame::layFirstDiscard() {
    engine::GameObject& card = makeCard(*discardPile);
    discardNumber += 1;
    card.setName("discard" + common::formatNumber(discardNumber));
    if (auto* image = card.get<engine::Image>()) image->setPicture(facePathOf(firstDiscard));
    tweens().moveLocal(card, {60, 78, 0}, 0.3f);
    card.setLocalScale({0.7f, 0.7f, 1});
    // Set only once the discard has its name and picture, because a held take may need that very
    // card on the pile.
    dealLaidOut_ = true;
    applyHeldCalls();
}

// dealLaidOut_ is tested before each call, so if one of them clears it the rest stay queued in
// order.
void mainGame::applyHeldCalls() {
    while (!heldCalls_.empty() && dealLaidOut_) {
        // Moved out and popped before it runs, so a handler that looks at heldCalls_ or adds to it
        // does not meet the call being applied.
        HeldCall call = std::move(heldCalls_.front());
        heldCalls_.pop_front();
        std::visit(
            [this](auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, HeldDraw>)
                    oppPullFromDeck(c.card);
                else if constexpr (std::is_same_v<T, HeldTake>)
                    oppPullDiscard();
                else if constexpr (std::is_same_v<T, HeldDrop>)
                    oppDropCard(c.sprite);
                else
                    takeDeclaration(c);
            },
            call);
    }
}

bool mainGame::holdsDeclaration() const {
    return std::any_of(heldCalls_.begin(), heldCalls_.end(), [](const HeldCall& c) {
        return std::holds_alternative<DeclarationTexts>(c);
    });
}

// i is the index in the dealt hand, captured by setCard, not read from the card's name. A card
// renamed before its flip therefore still gets its own code.
void mainGame::changeCard(engine::GameObject& tempCard, int i) {
    if (i < 0 || i >= static_cast<int>(playerLetter.size())) return;
    if (auto* image = tempCard.get<engine::Image>())
        image->setPicture(facePathOf(playerLetter[static_cast<size_t>(i)]));
}

// ----- queries -----

std::string mainGame::ownRole() const {
    return settings().getText("playerName");
}

std::string mainGame::turnHolder() const {
    return settings().getText("currentPlayer");
}

// The role check keeps two equal texts that are not roles from counting as a turn.
bool mainGame::isLocalTurn() const {
    std::string own = ownRole();
    return isRole(own) && turnHolder() == own;
}

engine::GameObject* mainGame::handCard(int position) const {
    if (!playerCardCont || position < 0 || position >= maxHandSize) return nullptr;
    return playerCardCont->find(handCardName(position));
}

// A missing card stays in the list as nullptr, so the index is always the hand position. Callers
// rely on that when they index by position, and must test each entry.
std::vector<engine::GameObject*> mainGame::handCards() const {
    std::vector<engine::GameObject*> cards;
    int count = std::clamp(static_cast<int>(playerCardNum), 0, maxHandSize);
    for (int i = 0; i < count; ++i) cards.push_back(handCard(i));
    return cards;
}

std::string mainGame::codeOf(const engine::GameObject& card) {
    auto* image = card.get<engine::Image>();
    if (!image) return {};
    return codeOfPicture(image->pictureName()).value_or("");
}

// The picture alone does not decide: a card showing another picture still counts while its
// cardMovement shows the overlay.
bool mainGame::countsAsSpecial(const engine::GameObject& card) {
    if (auto* image = card.get<engine::Image>(); image && image->pictureName() == "Card_special")
        return true;
    auto* movement = card.get<cardMovement>();
    return movement && movement->overlayShown();
}

cardMovement* mainGame::movementOf(engine::GameObject& card) const {
    return card.get<cardMovement>();
}

// The handle is used without a null test, so the layout must have bound the control before
// startUp, which already switches kuzoButton off.
void mainGame::setInteractable(const engine::Handle& button, bool on) {
    auto* b = button->get<engine::Button>();
    assert(b && "a table control without a button");
    b->interactable = on;
}

void mainGame::playSound(const engine::Handle& source) {
    auto* sound = source->get<engine::SoundSource>();
    assert(sound && "a table sound object without a sound source");
    sound->play();
}

void mainGame::send(const std::function<void(MatchLink&)>& call) {
    call(link());
}

}  // namespace card::kuzo::quelmar
