// The card table: one `mainGame` on the game screen of each phone. It keeps the local
// hand, the opponent's backs, the closed deck and the discard pile, enforces whose turn
// it is, and mirrors the opponent's moves that `Launcher` hands it.
//
// Every screen object it drives is provided by the screen layout (main_game_scene.cpp)
// through the reference fields below; the rest is the table's state. Cards are known by
// their object names ("playerCard3", "oppCard0", "discard2") and their picture names
// ("Card_E"), so a name is the only record of a hand position.
//
// Operations that arrive from the other phone are decoded before they get here (the
// remote call decoder of match/) and arrive as typed values; the table still refuses anything that
// would break its own state (an empty deck, an empty pile, a card that is not in the deck) and logs
// it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/components.h"
#include "platform/controller.h"
#include "platform/game_object.h"
#include "platform/math.h"
#include "platform/task.h"
#include "table/card_rules.h"
#include "table/declaration_exchange.h"
#include "table/hand_rules.h"
#include "table/match_link.h"

namespace engine {
class SettingsStore;
class RandomSource;
}  // namespace engine

namespace card::kuzo::quelmar {

class cardMovement;

// What the table asks of the score screen at the round's end; bound by the scene's wiring.
// Until they are set the table logs the request and carries on.
struct RoundEndHooks {
    // Both hands of the round are known: the other player's codes and sizes as received,
    // the local codes and sizes as sent, the declarer's surrender and life flags.
    std::function<void(const CodeList& cardList, const std::string& cardPos, const CodeList& myword,
                       const std::string& pos, const std::string& surrender3,
                       const std::string& life)>
        getAllWordInfo;
    // The opponent has left the room: the match ends in the local player's favour.
    std::function<void()> opponentLeft;
};

class mainGame : public engine::Controller {
  public:
    // Screen objects, provided by the layout.
    engine::Handle cardBack;
    engine::Handle playerCardCont;
    engine::Handle oppCardCont;
    engine::Handle discardPile;
    engine::Handle opponentHand;
    engine::Handle levelText, roundText;
    engine::Handle lifeBtn, groupBtn;
    engine::Handle launch;
    engine::Handle lifeImg;
    engine::Handle closedCardPile;
    std::vector<engine::Handle> groupImg;
    engine::Handle timerImg, oppTimerImg;
    engine::Handle scorePage;
    engine::Handle kuzoButton;
    engine::Handle playerCoin, playerKuzo, oppCoin, oppKuzo;
    engine::Handle playerNameText, oppNameText;  // the seats' names, from the match
    engine::Handle cardShuffle, cardTake, turnStart, timerWarning;

    // State.
    float playerCardNum = 0;
    float totalCardSelected = 0;
    float oppCardNum = 0;
    float currentCardReceiver = 0;
    CodeList cardDeck;
    CodeList playerLetter;
    float discardNumber = 0;
    engine::Handle tempSpecialCard;
    std::vector<engine::Handle> selectedCard;
    std::string lifeSetNew = "false";
    std::string firstDiscard;
    bool specialSelected = false;
    std::vector<std::vector<engine::Handle>> allGroup;
    bool kuzoClickedBool = false;
    std::string playerScoreWord, playerScorePos;
    std::string kuzoClickPlayer;
    engine::Handle lastPulledCard;
    std::string surrenderState = "false";

    // Wiring points of the round end; see RoundEndHooks.
    RoundEndHooks roundEnd;

    void onShow() override;

    // Cards, deck and the deal.
    void setCardDeck();
    // Makes a deal on this phone ("player2"): 19 random entries leave the deck for
    // playerLetter. Returns the deal to send; nothing when the deck is too short.
    std::optional<Deal> createPlayerCard();
    CodeList GetIntsFromString(const std::string& str) const;
    // Applies a deal; false (and nothing changed) on "player1" when the deck is not full or
    // does not hold its entries, and on "player2" when it is not the deal this phone made.
    bool multiSetCard(const Deal& bothHand);
    // Shows the applied deal and starts play; refused while a hand is on the table.
    void dealCard();
    void changeCard(engine::GameObject& tempCard, int i);

    // Hand layout, selection and dragging.
    void setDragPosition(engine::GameObject& whichCard, float startPosition);
    void deselectAfterDrag();
    void arrangeCard();
    void changeSelectStatus();
    void deselectAllCards();
    // Every hand card unselected with its controls hidden; group and life off.
    void forgetSelection();

    // Groups and the life.
    void checkLife();
    void checkGroup();
    void createLife();
    void createGroup();
    void breakLife();
    void breakGroup(engine::GameObject& whichCard);
    void resetGroup();
    // Breaks every group and the life at once (a player does it card by card).
    void breakAllGroups();

    // Turn actions and the opponent's mirror.
    void pullFromDeck();
    void pullDiscard();
    void dropCard(engine::GameObject& whichCard);
    void dropBySwipe();
    // A card can go to the pile now: the own turn, a card taken, nothing declared.
    bool canDrop() const;
    void changeCurrentPlayer();
    // Mirrors; false when refused (a card not in the deck, an empty pile, a bad sprite).
    bool oppPullFromDeck(const CardCode& cardName);
    bool oppPullDiscard();
    bool oppDropCard(const DropSprite& spriteName);

    // Turn timer.
    void calculatePlayerTime();
    // Seconds left in the running turn; negative while no round is in play.
    float turnSecondsLeft() const;
    // "Time's up: Q dropped" for a few seconds after a time-out gave a card back; "" else.
    std::string timeOutNotice() const;
    void timerOver();
    void oppTimerIsOver();

    // Special card and letter choice.
    void setSpecialCard(engine::GameObject& whichCard);
    void changeSpecialCard(const engine::TextLabel& alphabet);

    // Declaration, surrender and the round reset (main_game_round.cpp).
    // The declare control: on the own turn between a take and a drop, declares and records
    // the declarer (kuzoClicked(true), then updateWhoClicked).
    void declareKuzo();
    bool canDeclare() const;
    // Sends this phone's payload, once per round; refused while no round is in play or
    // while a card of positions 0-8 shows no face.
    void kuzoClicked(bool showOrNot);
    void updateWhoClicked();
    // The surrender control: declares with the surrender flag, once play has begun.
    void surrenderGame();
    bool canSurrender() const;
    // The other phone's payload arrived, decoded (Launcher, after the remote call decoder).
    void oppKuzoClick(const DeclarationTexts& payload);
    // This phone's own payload came back through the room: it fixes where the phone's
    // declaration stands in the room's order of calls.
    void kuzoClickEcho(const DeclarationTexts& payload);
    // Clears the table for the next round (and, on "player2", deals and sends it); only
    // once the round's exchange is complete.
    void restartRound();
    void opponentLeft();
    void updatePoint();
    // The two players' names as the match gives them (already fit to be shown).
    void showNames(const std::string& own, const std::string& opponent);

    // The round's exchange (tests, simulations): who declared, what travelled.
    const DeclarationExchange& exchange() const { return exchange_; }
    bool roundOver() const { return exchange_.complete(); }
    bool matchEnded() const { return opponentGone_; }

    // Queries for the controllers of the cards, the match and tests.
    bool isLocalTurn() const;
    std::string ownRole() const;
    std::string turnHolder() const;
    engine::GameObject* handCard(int position) const;
    // The code a card shows, read from its picture ("" when it shows no face).
    static std::string codeOf(const engine::GameObject& card);
    static bool countsAsSpecial(const engine::GameObject& card);
    cardMovement* movementOf(engine::GameObject& card) const;
    bool dealShown() const { return playerCardNum > 0; }
    // The code of the card on top of the discard pile ("" when the pile is empty).
    std::string topDiscardCode() const;

  private:
    engine::SettingsStore& settings() const;
    engine::RandomSource& random() const;
    // The match networking on the layout's launch object; every table has one.
    MatchLink& link() const;
    void startUp();

    engine::Task setCard();
    engine::Task arrangeCardAfterDelay();
    engine::Task setGroupImg(engine::Handle img, engine::Handle refImg, float scaleVal);

    engine::GameObject& makeCard(engine::GameObject& container);
    void dealOneCard();
    void layFirstDiscard();
    void moveToHandX(engine::GameObject& card, int position, float duration);
    void hideGroupMarkers();
    void applyGroupLayout();
    void showGroupMarkers();
    PositionGroups groupPositions() const;
    std::vector<int> selectedPositions() const;
    void removeGroups(const std::vector<size_t>& indices);
    // Removes the groups holding a card at minPosition or right of it (a drag, a drop).
    void breakGroupsReaching(int minPosition);
    void makeGroupOfSelection(bool asLife);
    void renameHand(const std::vector<engine::GameObject*>& order);
    std::vector<engine::GameObject*> handCards() const;
    engine::GameObject* topDiscard() const;
    void hideControls(engine::GameObject& card);
    void hideAllDropControls();
    void setInteractable(const engine::Handle& button, bool on);
    void playSound(const engine::Handle& source);
    void send(const std::function<void(MatchLink&)>& call);
    void startRing(bool local);

    // Round end (main_game_round.cpp).
    bool roundInPlay() const;
    bool handFacesShown() const;
    std::string handCodeAt(int position) const;
    bool buildPayload(bool answering);
    void takeDeclaration(const DeclarationTexts& payload);
    void completeExchange();
    void clearTable();
    void kuzoAnimation();

    bool startedUp_ = false;
    double turnStartedAt_ = -1;  // game time the running turn ring started
    std::string timeOutNotice_;
    double timeOutNoticeAt_ = -1;
    DeclarationExchange exchange_;
    // The other phone's moves and payload that came while this table had not laid out its
    // deal (the other phone showed the deal first, and played at once). Applied in the
    // order they came as soon as the deal is on the table, so that both tables hold the
    // same cards.
    struct HeldDraw {
        CardCode card;
    };
    struct HeldTake {};
    struct HeldDrop {
        DropSprite sprite;
    };
    using HeldCall = std::variant<HeldDraw, HeldTake, HeldDrop, DeclarationTexts>;
    std::deque<HeldCall> heldCalls_;
    bool dealLaidOut_ = false;  // the deal's first discard is on the pile: play can begin
    void applyHeldCalls();
    bool holdsDeclaration() const;
    bool opponentGone_ = false;
    bool handedOver_ = false;  // this round's hands went to the score screen
};

}  // namespace card::kuzo::quelmar
