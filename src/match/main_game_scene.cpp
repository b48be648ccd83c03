// The table seen from the local player: the opponent above (its hand as a fan of backs,
// its avatar and ring at the top left), the closed deck and the discard pile on the felt
// in the middle, the local hand in a row at the bottom with the group markers under it,
// the player's avatar and ring at the left, the declare, group and life controls at the
// right. The opponent's cards fly in from above the screen and leave upward.
#include "match/main_game_scene.h"

#include <string>

#include "account/server_manager.h"
#include "look/confirm_dialog.h"
#include "match/launcher.h"
#include "match/match_screen.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/layout.h"
#include "scoring/score_page.h"
#include "scoring/score_page_layout.h"
#include "scoring/winner_pop.h"
#include "table/card_movement.h"
#include "table/main_game.h"
#include "table/select_letter.h"
#include "table/swipe.h"
#include "table/turn_cue.h"

namespace card::kuzo::quelmar {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec3;

// Channels run from 0 to 1 and the fourth is opacity: slot is white at a tenth of full strength,
// so the felt shows through the empty pile's place.
constexpr Color felt{0.07f, 0.27f, 0.22f, 1};
constexpr Color feltInner{0.09f, 0.34f, 0.27f, 1};
constexpr Color feltEdge{0.04f, 0.18f, 0.15f, 1};
constexpr Color gold{0.98f, 0.86f, 0.42f, 1};
constexpr Color softText{0.85f, 0.93f, 0.88f, 1};
constexpr Color orange{0.96f, 0.62f, 0.20f, 1};
constexpr Color dark{0.12f, 0.10f, 0.08f, 1};
constexpr Color teal{0.22f, 0.62f, 0.70f, 1};
constexpr Color red{0.86f, 0.26f, 0.24f, 1};
constexpr Color slot{1, 1, 1, 0.10f};

using engine::place;

// Hands back the text component, not its object, so that a caller can set bold or align at once;
// object() leads back to the object for the fields that hold one.
engine::TextLabel& label(GameObject& parent, const std::string& name, Vec3 at, float width,
                         const std::string& text, float fontSize, Color color) {
    return *engine::placeLabel(parent, name, at, width, text, fontSize, color)
                .get<engine::TextLabel>();
}

// The caption colour is fixed to dark, so faces must be light enough to read it on. An empty
// action is allowed: the surrender button is built that way and gets its onClick later.
GameObject& button(GameObject& parent, const std::string& name, Vec3 at, engine::Vec2 size,
                   const std::string& text, Color face, std::function<void()> action) {
    return engine::placeButton(parent, name, at, size, text, face, dark, std::move(action));
}

// The picture takes the size of its image file. A caller that wants another size must call setSize
// afterwards, as the seat's disc and small icons do.
engine::Image& picture(GameObject& parent, const std::string& name, Vec3 at,
                       const std::string& path) {
    GameObject& o = parent.addChild(name);
    o.setLocalPosition(at);
    auto& image = o.add<engine::Image>(path);
    image.setNativeSize();
    return image;
}

// The pieces are siblings added from back to front: the lighter felt, 20 units smaller each way
// than the edge, leaves a 10 unit rim of the edge visible all round.
void addBackdrop(GameObject& table) {
    place(table, "background", {0, 0, 0}, {1280, 720}).add<engine::Panel>(felt);
    place(table, "tableEdge", {0, 30, 0}, {1040, 360}).add<engine::Panel>(feltEdge, 180);
    place(table, "tableFelt", {0, 30, 0}, {1020, 340}).add<engine::Panel>(feltInner, 170);
    place(table, "handShelf", {0, -250, 0}, {1120, 190})
        .add<engine::Panel>(Color{0, 0, 0, 0.18f}, 30);
    // Pure decoration must not take touches meant for the table. The pieces are looked up by the
    // names given above and used without a null test, so a renamed piece has to be renamed here
    // too.
    for (auto* o : {table.find("background"), table.find("tableEdge"), table.find("tableFelt"),
                    table.find("handShelf")})
        o->get<engine::Panel>()->raycastTarget = false;
}

// An avatar disc with its turn ring, a name and the two standing labels.
struct SeatObjects {
    // The ring's fill and the three texts are what changes during play, so only these objects are
    // handed out; the rest of the seat stays as built.
    GameObject* ring;
    GameObject* coin;
    GameObject* kuzo;
    GameObject* name;
};

// The prefix keeps the two seats' object names apart: "opp" gives oppSeat, oppTimerImg and
// oppCoin, "player" gives playerSeat and so on. All positions inside are relative to the seat, so
// moving it moves everything.
SeatObjects addSeat(GameObject& table, const std::string& prefix, Vec3 at,
                    const std::string& name) {
    GameObject& seat = place(table, prefix + "Seat", at, {10, 10});
    // A dim full ring under the coloured one keeps the track visible where the timer ring is not
    // filled.
    auto& back = picture(seat, prefix + "RingBack", {0, 0, 0}, "ui/ring");
    back.tint = Color{0, 0, 0, 0.35f};
    back.raycastTarget = false;
    auto& ring = picture(seat, prefix + "TimerImg", {0, 0, 0}, "ui/ring");
    // Radial filling lets fillAmount draw a part of the circle; at 0 the ring starts out
    // invisible.
    ring.fillMethod = engine::FillMethod::radial;
    ring.fillAmount = 0;
    ring.tint = Color{0, 1, 0, 1};
    ring.raycastTarget = false;
    auto& disc = picture(seat, prefix + "Avatar", {0, 0, 0}, "ui/disc");
    disc.tint = teal;
    disc.raycastTarget = false;
    disc.object().setSize({90, 90});
    picture(seat, prefix + "AvatarIcon", {0, 0, 0}, "icon/user").raycastTarget = false;
    auto& nameLabel = label(seat, prefix + "Name", {0, -78, 0}, 180, name, 20, softText);
    picture(seat, prefix + "CoinIcon", {84, 22, 0}, "icon/star").object().setSize({26, 26});
    auto& coin = label(seat, prefix + "Coin", {128, 22, 0}, 60, "51", 24, gold);
    coin.align = engine::TextAlign::left;
    picture(seat, prefix + "KuzoIcon", {84, -16, 0}, "icon/trophy").object().setSize({26, 26});
    auto& kuzo = label(seat, prefix + "Kuzo", {128, -16, 0}, 60, "1", 24, gold);
    kuzo.align = engine::TextAlign::left;
    return {&ring.object(), &coin.object(), &kuzo.object(), &nameLabel.object()};
}

// The nine backs are spread by k, which runs from -4 to 4. The middle card (k 0) is upright at the
// top; the first (k -4) lies at x -136, y -35.2, turned by 24, and the last mirrors it at x 136,
// turned by -24. The square of k makes the arc.
GameObject& addOpponentHand(GameObject& table) {
    GameObject& hand = place(table, "opponentHand", {0, 292, 0}, {420, 150});
    for (int i = 0; i < 9; ++i) {
        float k = static_cast<float>(i - 4);
        auto& back =
            picture(hand, "back" + std::to_string(i), {k * 34, -k * k * 2.2f, 0}, "card/cardBack");
        back.raycastTarget = false;
        back.object().setRotation(-k * 6);
    }
    return hand;
}

GameObject& addDeck(GameObject& table, mainGame& game) {
    Vec3 at{-150, 40, 0};
    // Counts down so that the deepest card is added first and the nearer ones cover it: i 2 lies
    // at (-156, 34), i 1 at (-153, 37), and the deck itself goes on top at (-150, 40).
    for (int i = 2; i >= 1; --i) {
        auto& under = picture(table, "deckUnder" + std::to_string(i),
                              {at.x - 3.0f * i, at.y - 3.0f * i, 0}, "card/cardBack");
        under.object().setLocalScale({0.7f, 0.7f, 1});
        under.raycastTarget = false;
    }
    auto& deck = picture(table, "closedCardPile", at, "card/cardBack");
    deck.object().setLocalScale({0.7f, 0.7f, 1});
    // Only the top card draws; the two under it ignore touches. The reference to game stays good
    // because the component sits on the same table object as this button.
    deck.object().add<engine::Button>([&game] { game.pullFromDeck(); });
    label(table, "deckCaption", {at.x, at.y - 68, 0}, 120, "DRAW", 16, softText);
    return deck.object();
}

// The card template: a face-down card with its drop and letter change controls and the
// special marker, hidden; every card of the table is a copy of it.
GameObject& addCardTemplate(GameObject& table, GameObject& deck) {
    // Position and scale equal those of the deck's top card, so the template lies exactly on the
    // deck. The deck therefore has to be built first.
    GameObject& card = table.addChild("cardBack");
    card.setLocalPosition(deck.localPosition());
    card.setLocalScale({0.7f, 0.7f, 1});
    auto& image = card.add<engine::Image>("card/cardBack");
    image.setNativeSize();
    image.cornerRadius = 8;

    // Offsets are in the card's own units and shrink with it: at the scale of 0.7, the drop
    // control at 98 sits about 69 table units above the card's centre and the letter control at
    // 98. Neither gets an action here.
    GameObject& drop = button(card, "dropBtn", {0, 98, 0}, {92, 38}, "DROP", orange, {});
    drop.setActive(false);
    GameObject& change = button(card, "changeBtn", {0, 140, 0}, {92, 38}, "LETTER", gold, {});
    change.setActive(false);
    GameObject& mask = card.addChild("specialMask");
    mask.setLocalPosition({30, 48, 0});
    mask.setSize({30, 30});
    auto& star = mask.add<engine::Image>("icon/star");
    star.tint = gold;
    star.raycastTarget = false;
    mask.setActive(false);

    card.add<cardMovement>().prnt = &table;
    card.setActive(false);
    return card;
}

// Markers under the groups: a bar whose left end is at the marker's position, so that the
// table can place it at a group's first card and stretch it by the group's size.
std::vector<engine::Handle> addGroupMarkers(GameObject& table, Vec3 handAt) {
    // The container stands at the same point as the hand's, so an x position in the hand can be
    // used for a marker unchanged. The bars end up at table y -110 - 205.5 = -315.5, above the
    // screen's bottom edge at -360.
    GameObject& markers = place(table, "groupMarkers", handAt, {10, 10});
    std::vector<engine::Handle> all;
    for (int i = 0; i < 10; ++i) {
        GameObject& marker =
            place(markers, "groupImg" + std::to_string(i), {0, -205.5f, 0}, {1, 1});
        // Centred at 50 with a width of 100, the bar spans 0 to 100 from the marker. Scaling the
        // marker's x by 2 makes that 0 to 200: the left end stays put and only the right end
        // moves.
        GameObject& bar = place(marker, "bar", {50, 0, 0}, {100, 10});
        // The colour goes by index: marker 0 is the one red bar, the other nine are gold. The
        // order of the returned list is thus part of its meaning.
        bar.add<engine::Panel>(i == 0 ? red : gold, 5).raycastTarget = false;
        marker.setActive(false);
        all.emplace_back(&marker);
    }
    return all;
}

// A letter button only passes its letter to the selectLetter handler. Nothing reaches the table
// until OK, which gives it the display label; CANCEL closes the panel without calling the table.
GameObject& addLetterChooser(GameObject& table, mainGame& game) {
    GameObject& chooser = place(table, "selectLetter", {0, 0, 0}, {1280, 720});
    chooser.add<engine::Panel>(Color{0, 0, 0, 0.6f});
    auto& handler = chooser.add<selectLetter>();
    place(chooser, "box", {0, 0, 0}, {780, 430}).add<engine::Panel>(feltEdge, 24);
    label(chooser, "title", {0, 175, 0}, 600, "Choose a letter", 30, gold).bold = true;
    // Choosing pauses nothing: the turn's time runs on in sight.
    auto& left = label(chooser, "turnCue", {250, 175, 0}, 260, "", 20, softText);
    left.align = engine::TextAlign::right;
    left.object().add<TurnCue>().table = &table;
    auto& display = label(chooser, "displayText", {0, 118, 0}, 200, "A", 48, softText);
    display.bold = true;
    // The handler and the OK button share this one label, which carries the choice between them.
    // It starts as "A", the text OK hands over if no letter has been tapped since the panel was
    // built.
    handler.displayText = &display.object();

    // The size follows from the layout below: 9 cells of 72 with 8 gaps of 8 make 712, and 3 rows
    // of 56 with 2 gaps make 184. The 26 letters leave the last cell empty. Change both places
    // together.
    GameObject& grid = place(chooser, "letters", {0, -10, 0}, {9 * 72 + 8 * 8, 3 * 56 + 2 * 8});
    auto& layout = grid.add<engine::GridLayout>();
    layout.columns = 9;
    layout.cellSize = {72, 56};
    layout.spacing = {8, 8};
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string letter(1, c);
        // The zero position does not matter, since the grid layout arranges the cells. The letter
        // is captured by value because the loop's string is gone by the time of a tap.
        button(grid, "letter" + letter, {0, 0, 0}, {72, 56}, letter, softText,
               [&handler, letter] { handler.selectALetter(letter); });
    }
    // The click actions keep a handle and test it before hiding the panel, instead of relying on a
    // bare reference.
    engine::Handle self(&chooser);
    button(chooser, "confirm", {90, -160, 0}, {160, 52}, "OK", orange, [&game, &display, self] {
        game.changeSpecialCard(display);
        if (self) self->setActive(false);
    });
    button(chooser, "cancel", {-90, -160, 0}, {160, 52}, "CANCEL", softText, [self] {
        if (self) self->setActive(false);
    });
    chooser.setActive(false);
    return chooser;
}

// One name serves as both the object's name and the sound's, so renaming the object here would
// also ask for another sound.
void addSound(GameObject& table, const std::string& name, engine::Handle& field) {
    GameObject& o = table.addChild(name);
    o.add<engine::SoundSource>(name);
    field = &o;
}

// The score screen in the table's reserved object, and the calls between it, the table and
// the match networking.
void wireScorePage(mainGame& game, GameObject& screen, Launcher& launcher) {
    // The page must exist before any hook is set, because the calls in both directions capture it
    // by reference. They look things up when they run, not now: kuzoClickPlayer, for one, is read
    // from the table at each call.
    scorePage& page = buildScorePage(screen);
    page.hooks.kuzoClickPlayer = [&game] { return game.kuzoClickPlayer; };
    page.hooks.dealCard = [&game] { game.dealCard(); };
    page.hooks.restartRound = [&game] { game.restartRound(); };
    // Verdicts cross here: this phone's go out through the launcher, and those the launcher
    // receives go to the page, with the same round number and answers text in both directions.
    page.hooks.sendVerdict = [&launcher](int round, const std::string& answers) {
        launcher.roundVerdictSender(round, answers);
    };
    launcher.verdictReceived = [&page](int round, const std::string& answers) {
        page.roundVerdictReceiver(round, answers);
    };
    game.roundEnd.getAllWordInfo = [&page](const CodeList& cardList, const std::string& cardPos,
                                           const CodeList& myword, const std::string& pos,
                                           const std::string& surrender3, const std::string& life) {
        page.getAllWordInfo(cardList, cardPos, myword, pos, surrender3, life);
    };
    game.roundEnd.opponentLeft = [&page] { page.opponentLeft(); };
    // The launcher asks this when the connection drops: once the match is decided, it shows no
    // connection notice over the result. The back key's question uses it too.
    launcher.matchDecided = [&page] { return page.matchOver(); };
    page.hooks.opponentSilent = [&launcher] {
        launcher.leaveWithNotice("Opponent not answering",
                                 "The other player's result never came. The match has ended.");
    };
    // Without a winner panel the rematch controls stay unwired and the rest of the page still
    // works.
    if (auto* popup = page.winnerPop ? page.winnerPop->get<winnerPop>() : nullptr) {
        RematchLink& link = popup->link;
        link.ask = [&launcher] { launcher.askRematch(); };
        link.decline = [&launcher] { launcher.declineRematch(); };
        // Both this and leaveRoom pass through leaveAfterMatch, which may answer the other phone
        // with "no" before leaving; playAgain then goes on to a new match.
        link.playAgain = [&launcher] { launcher.playAgain(); };
        link.leaveRoom = [&launcher] { launcher.leaveAfterMatch(); };
        link.backToLevels = [&launcher] { launcher.backToLevels(); };
        link.seen = [&launcher] { return launcher.rematchSeen(); };
    }
}

// The end screen shows the players as the match screen introduced them.
void showPlayersAtTheEnd(GameObject& score, const matchScreen& match) {
    // Finds the page only after wireScorePage has built it into the score object. Called earlier,
    // this would return without a word and the end screen would lack its players.
    auto* page = score.get<scorePage>();
    auto* popup = page && page->winnerPop ? page->winnerPop->get<winnerPop>() : nullptr;
    if (!popup) return;
    popup->player1Text = match.player1Text;
    popup->player1PicSource = match.player1CardImg;
    popup->player2Text = match.player2Text;
    popup->player2PicSource = match.player2CardImg;
}

// SURRENDER and the back key cost the player something: both ask first. In a match the
// back key no longer quits at once (the screens' serverManager would), it asks.
void askBeforeLosing(GameObject& root, mainGame& game, GameObject& surrender, Launcher& launcher) {
    look::ConfirmDialog& dialog = look::addConfirmDialog(root, "confirmDialog");
    if (auto* b = surrender.get<engine::Button>())
        b->onClick = [&game, &dialog] {
            // Tested before the question opens, so a player who cannot surrender at this moment is
            // not asked at all.
            if (!game.canSurrender()) return;
            dialog.ask("Surrender this round?", "You lose 20 points.", "SURRENDER", "KEEP PLAYING",
                       [&game] { game.surrenderGame(); });
        };
    // Every link of this chain may be absent, in which case there is no quitting to switch off.
    // The score page must already be built, or its serverManager is missed.
    if (auto* page = game.scorePage ? game.scorePage->get<scorePage>() : nullptr)
        if (auto* server = page->server ? page->server->get<serverManager>() : nullptr)
            server->quitsOnBack = false;
    dialog.onBackWhileHidden = [&game, &dialog, &launcher] {
        // Once the match is decided, quitting gives nothing away.
        const bool decided = launcher.matchDecided && launcher.matchDecided();
        // Chooses only the wording; QUIT does the same in either case. Before the deal is shown,
        // for example, the player reads that they can come back any time, and so too once the
        // launcher's notice is up.
        const bool inPlay =
            game.dealShown() && !game.matchEnded() && !decided && !launcher.noticeShown();
        dialog.ask(
            "Quit the game?",
            inPlay ? "The match ends and your opponent wins." : "You can come back any time.",
            "QUIT", "STAY", [&dialog] { dialog.engine().quit(); });
    };
}

}  // namespace

// The order of building matters: the mainGame component comes first because the buttons' actions
// refer to it, and the fields filled below are how it reaches its objects. Then come the score
// page and launcher, and last the wiring that needs both.
void buildMainGame(engine::Scene& scene) {
    GameObject& table = scene.root().addChild("mainGame");
    addBackdrop(table);
    auto& game = table.add<mainGame>();

    game.levelText = &label(table, "levelText", {-540, 334, 0}, 190, "Level 3", 24, gold).object();
    game.roundText =
        &label(table, "roundText", {-540, 304, 0}, 190, "Round 1", 20, softText).object();
    game.levelText->get<engine::TextLabel>()->bold = true;
    // Whose turn, and its seconds, where the eye rests between the piles and the hand.
    auto& cue = label(table, "turnCue", {0, 120, 0}, 820, "", 30, gold);
    cue.bold = true;
    cue.object().add<TurnCue>().table = &table;

    SeatObjects opp = addSeat(table, "opp", {-540, 200, 0}, "Opponent");
    game.oppTimerImg = opp.ring;
    game.oppCoin = opp.coin;
    game.oppKuzo = opp.kuzo;
    game.oppNameText = opp.name;
    SeatObjects own = addSeat(table, "player", {-560, -60, 0}, "You");
    game.timerImg = own.ring;
    game.playerCoin = own.coin;
    game.playerKuzo = own.kuzo;
    game.playerNameText = own.name;

    game.opponentHand = &addOpponentHand(table);
    GameObject& deck = addDeck(table, game);
    game.closedCardPile = &deck;

    GameObject& pile = place(table, "discardPile", {40, -40, 0}, {10, 10});
    // Relative to the pile's origin, so the slot's centre is at (105, 39) in the table. It reaches
    // down to y -15, just above the caption at -28, which is placed in table coordinates.
    GameObject& pileSlot = place(pile, "pileSlot", {65, 79, 0}, {80, 108});
    pileSlot.add<engine::Panel>(slot, 10).raycastTarget = false;
    game.discardPile = &pile;
    label(table, "pileCaption", {105, -28, 0}, 120, "TAKE", 16, softText);

    // Raised so that the opponent's cards, which rest at y 390 inside it, stay above the screen.
    game.oppCardCont = &place(table, "oppCardCont", {0, 40, 0}, {10, 10});
    // Shared by the markers and the hand, which must stay aligned. The markers are added first and
    // so lie behind the cards.
    const Vec3 handAt{0, -110, 0};
    game.groupImg = addGroupMarkers(table, handAt);
    GameObject& hand = place(table, "playerCardCont", handAt, {10, 10});
    game.playerCardCont = &hand;
    hand.add<Swipe>().prnt = &table;

    GameObject& kuzo = button(table, "kuzoButton", {560, 150, 0}, {140, 64}, "KUZO!", gold,
                              [&game] { game.declareKuzo(); });
    game.kuzoButton = &kuzo;
    // Built without an action: askBeforeLosing gives it one that asks first.
    GameObject& surrender =
        button(table, "surrenderBtn", {560, 236, 0}, {140, 46}, "SURRENDER", softText, {});
    game.groupBtn = &button(table, "groupBtn", {560, 62, 0}, {140, 54}, "GROUP", orange,
                            [&game] { game.createGroup(); });
    game.lifeBtn = &button(table, "lifeBtn", {560, -6, 0}, {140, 54}, "LIFE", red,
                           [&game] { game.createLife(); });
    // Group and life start visible but dead to taps, until interactable is set on them.
    game.groupBtn->get<engine::Button>()->interactable = false;
    game.lifeBtn->get<engine::Button>()->interactable = false;
    // The heart shows a standing life; tapping it gives the life up.
    GameObject& life = place(table, "lifeImg", {470, -6, 0}, {44, 44});
    life.add<engine::Image>("icon/heart").tint = red;
    life.add<engine::Button>([&game] { game.breakLife(); });
    life.setActive(false);
    game.lifeImg = &life;
    GameObject& lower = place(table, "deselectBtn", {590, -72, 0}, {48, 48});
    lower.add<engine::Image>("icon/close").tint = softText;
    lower.add<engine::Button>([&game] { game.deselectAllCards(); });

    game.cardBack = &addCardTemplate(table, deck);
    addLetterChooser(table, game);

    // Only an empty, hidden holder at this point; wireScorePage fills it once the launcher exists.
    GameObject& score = place(table, "scorePage", {0, 0, 0}, {1280, 720});
    score.setActive(false);
    game.scorePage = &score;
    addSound(table, "cardShuffle", game.cardShuffle);
    addSound(table, "cardTake", game.cardTake);
    addSound(table, "turnStart", game.turnStart);
    addSound(table, "timerWarning", game.timerWarning);

    // The table and the launcher each get a link to the other. The object's name and its place
    // under the table are the path that findLauncher searches.
    GameObject& launch = table.addChild("launch");
    auto& launcher = launch.add<Launcher>();
    launcher.mainGamePrnt = &table;
    game.launch = &launch;
    // These three calls depend on their order: the first builds the score page, the second links
    // the match screen's players into it, and the third reaches through it to the back key's
    // handling.
    wireScorePage(game, score, launcher);
    showPlayersAtTheEnd(score, buildMatchScreen(scene.root(), table, launcher));
    askBeforeLosing(scene.root(), game, surrender, launcher);
}

// Gives null when the scene holds no table, so callers must test the result; the same goes for
// findLauncher.
mainGame* findTable(engine::Scene& scene) {
    GameObject* o = scene.find("mainGame");
    return o ? o->get<mainGame>() : nullptr;
}

Launcher* findLauncher(engine::Scene& scene) {
    GameObject* o = scene.find("mainGame/launch");
    return o ? o->get<Launcher>() : nullptr;
}

}  // namespace card::kuzo::quelmar
