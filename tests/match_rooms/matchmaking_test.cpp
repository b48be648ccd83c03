// Matchmaking and the match screen on complete clients: meeting in a random room of one
// level and playing, never meeting across levels or versions, the personal room of an
// invitation, the invitation whose room is gone, the opponent who drops out, and the
// opponent wait that gives up. Each runs through the hub and through a real kuzo-rooms.
#include "match_clients.h"
#include "platform/engine.h"

namespace card::kuzo::quelmar {
namespace {

using Texts = std::vector<std::string>;

// Both tables agree on everything the other phone can see.
void expectInStep(Player& a, Player& b, const std::string& after) {
    SCOPED_TRACE(after);
    mainGame& x = a.table();
    mainGame& y = b.table();
    // The copy is taken by value, so sorting leaves the table's own deck as it was. Both phones
    // must hold the same cards; the order within the deck is not compared.
    auto sorted = [](CodeList c) {
        std::sort(c.begin(), c.end());
        return c;
    };
    EXPECT_EQ(sorted(x.cardDeck), sorted(y.cardDeck));
    EXPECT_EQ(x.discardNumber, y.discardNumber);
    EXPECT_EQ(x.turnHolder(), y.turnHolder());
    // Agreeing on the holder is not enough: with the line above, this makes sure that exactly one
    // of the two phones believes the move is its own.
    EXPECT_NE(x.isLocalTurn(), y.isLocalTurn());
}

TEST_P(MatchClients, TwoPlayersOfOneLevelMeetIntroduceThemselvesAndPlay) {
    Player& ada = join({"Ada", 4});
    // Bo may only start once Ada sits alone in a room. That fixes the roles: Ada is the creator
    // and "player1", Bo the joiner and "player2", and the checks below depend on it.
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    EXPECT_EQ(ada.settings().getText("playerName"), "player1");
    EXPECT_EQ(ada.text("matchScreen/player1Text"), "Ada") << "the creator shows its own name";
    EXPECT_EQ(ada.text("matchScreen/player2Text"), "Searching\u2026");
    EXPECT_EQ(ada.text("matchScreen/infoText"), "Waiting for an opponent\u2026");

    Player& bo = join({"Bo", 4});
    ASSERT_TRUE(
        runUntil([&] { return ada.launcher().handshakeDone() && bo.launcher().handshakeDone(); }));
    run(0.1);  // the reply's own copy reaches its sender too
    EXPECT_EQ(bo.settings().getText("playerName"), "player2");
    for (Player* p : {&ada, &bo}) {
        // Both phones store the same first mover, the creator's role, whichever role they play
        // themselves.
        EXPECT_EQ(p->settings().getText("currentPlayer"), "player1");
        EXPECT_EQ(p->text("matchScreen/levelText"), "Level 4");
        EXPECT_FALSE(p->shown("matchScreen/connectingOverlay"));
        EXPECT_TRUE(p->shown("matchScreen")) << "the introduction runs";
    }
    // Each phone shows itself first and the opponent second.
    EXPECT_EQ(ada.text("matchScreen/player1Text"), "Ada");
    EXPECT_EQ(ada.text("matchScreen/player2Text"), "Bo");
    EXPECT_EQ(bo.text("matchScreen/player1Text"), "Bo");
    EXPECT_EQ(bo.text("matchScreen/player2Text"), "Ada");
    // The recorder in join() wraps the status hook before the first frame, so the list is
    // complete: Ada's random join fails and she creates a room. Bo's join succeeds at once, so his
    // list has neither the failure nor the creation.
    EXPECT_EQ(ada.infos, (Texts{"randomRoom", "roomJoinFailed", "randomRoomiscreated",
                                "setPlayerName", "setPlayerName"}));
    EXPECT_EQ(bo.infos, (Texts{"randomRoom", "setPlayerName", "setPlayerName"}));
    // The player reads a line of its own, never the status names.
    EXPECT_EQ(ada.text("matchScreen/infoText"), "Opponent found: the match begins");

    // 3 seconds, then the points page for 5, then the table deals.
    run(3.2);
    // About 3.3 seconds have passed since the handshake (0.1 and 3.2), which is past the 3 of the
    // introduction but short of the 8 at which the table deals.
    EXPECT_TRUE(ada.shown("matchScreen/pointScreen"));
    EXPECT_FALSE(ada.table().dealShown());
    // Some 4.7 seconds of the points page remain, so a limit of 6 is enough without hiding a much
    // later deal.
    ASSERT_TRUE(runUntil([&] { return ada.table().dealShown() && bo.table().dealShown(); }, 6));
    EXPECT_FALSE(ada.shown("matchScreen"));
    EXPECT_FALSE(bo.shown("matchScreen"));
    // The table's seats carry the names the match gave.
    EXPECT_EQ(ada.text("mainGame/playerSeat/playerName"), "Ada");
    EXPECT_EQ(ada.text("mainGame/oppSeat/oppName"), "Bo");
    EXPECT_EQ(bo.text("mainGame/playerSeat/playerName"), "Bo");
    EXPECT_EQ(bo.text("mainGame/oppSeat/oppName"), "Ada");
    run(3.5);
    expectInStep(ada, bo, "deal");
    ASSERT_TRUE(ada.table().isLocalTurn()) << "the room's creator moves first";

    // Two turns let each phone move once. The mover is looked up afresh each time: Ada in turn 0,
    // then Bo, because the loop ends a turn only when the move has passed on.
    for (int turn = 0; turn < 2; ++turn) {
        Player& mover = ada.table().isLocalTurn() ? ada : bo;
        // Only the mover's table is touched. The other phone can learn of the draw and the drop
        // through the room alone, which is what the comparison afterwards puts to the test.
        mover.table().pullFromDeck();
        run(0.4);
        mover.table().dropCard(*mover.table().handCard(0));
        // Over a real server the other phone sees the drop some real time later.
        ASSERT_TRUE(runUntil([&] {
            return !mover.table().isLocalTurn() &&
                   ada.table().discardNumber == bo.table().discardNumber &&
                   ada.table().turnHolder() == bo.table().turnHolder();
        }));
        expectInStep(ada, bo, "turn " + std::to_string(turn));
    }
}

// Both search in the same frame: both random joins fail, and the service's
// join-or-create puts them in one room instead of two rooms waiting apart.
TEST_P(MatchClients, TwoPlayersSearchingAtTheSameMomentStillMeet) {
    // No frame runs between the two joins, so neither client has made a room when the other begins
    // its search.
    Player& ada = join({"Ada", 5});
    Player& bo = join({"Bo", 5});
    ASSERT_TRUE(
        runUntil([&] { return ada.launcher().handshakeDone() && bo.launcher().handshakeDone(); }));
    // Either client may end up as the creator, so the roles are compared as a sorted pair: one of
    // each, never two creators.
    Texts roles{ada.settings().getText("playerName"), bo.settings().getText("playerName")};
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles, (Texts{"player1", "player2"}));
    // Only these two clients exist, so a count of 2 on both sides means that they share one room.
    EXPECT_TRUE(inRoom(ada, 2));
    EXPECT_TRUE(inRoom(bo, 2));
}

TEST_P(MatchClients, PlayersOfDifferentLevelsOrVersionsNeverMeet) {
    struct Case {
        PlayerSetup first, second;
    };
    // Each pair differs in one thing only: levels 3 and 4 under the default version "1", then
    // versions "1" and "2" at the same level 5. A meeting would thus show which of the two was
    // ignored.
    for (const Case& c : {Case{{"Ada", 3}, {"Bo", 4}}, Case{{"Ada", 5, "1"}, {"Bo", 5, "2"}}}) {
        SCOPED_TRACE(c.second.version + " level " + std::to_string(c.second.level));
        Player& a = join(c.first);
        // The first client's room has to be open before the second one searches; otherwise there
        // would be nothing to join by mistake.
        ASSERT_TRUE(runUntil([&] { return inRoom(a, 1); }));
        Player& b = join(c.second);
        ASSERT_TRUE(runUntil([&] { return inRoom(b, 1); }));
        run(0.5);
        EXPECT_TRUE(inRoom(a, 1));
        EXPECT_EQ(a.settings().getText("playerName"), "player1");
        EXPECT_EQ(b.settings().getText("playerName"), "player1") << "each made a room of its own";
        EXPECT_NE(a.rooms->roomName(), b.rooms->roomName());
        // Closes both clients of this case while the backend stays, so that the next pair starts
        // with no one else searching. The fixture's own TearDown later finds an empty list and has
        // nothing left to do.
        TearDown();
    }
}

TEST_P(MatchClients, TheInviterCreatesThePersonalRoomAndTheInvitedJoinsItByName) {
    Player& inviter = join({"Ada", 6, "1", "room42"});
    ASSERT_TRUE(runUntil([&] { return inRoom(inviter, 1); }));
    EXPECT_EQ(inviter.rooms->roomName(), "room42");
    // The inviter also tries to join by name first and creates the room only when that fails,
    // hence the failure between the two room texts.
    EXPECT_EQ(inviter.infos, (Texts{"room42NewRoom", "roomJoinFailed", "newRoomroom42"}));
    EXPECT_EQ(inviter.rooms->roomProperties().at("level"), "6");

    // The last field stores "fromDynamic", the only setting besides the name in which the invited
    // client differs from the inviter.
    Player& invited = join({"Bo", 6, "1", "room42", true});
    ASSERT_TRUE(runUntil(
        [&] { return inviter.launcher().handshakeDone() && invited.launcher().handshakeDone(); }));
    EXPECT_EQ(invited.settings().getText("playerName"), "player2");
    EXPECT_EQ(invited.infos.front(), "room42NewRoom");
    for (Player* p : {&inviter, &invited}) {
        EXPECT_FALSE(p->settings().hasKey("personalGame")) << "the invitation is used up";
        EXPECT_FALSE(p->settings().hasKey("fromDynamic"));
    }
}

TEST_P(MatchClients, AnInvitationWhoseRoomIsGoneShowsTheNoRoomPanel) {
    // Nobody has created "room7" here, so the join by name has to fail.
    Player& invited = join({"Bo", 3, "1", "room7", true});
    ASSERT_TRUE(runUntil([&] { return invited.shown("noRoom"); }));
    run(0.5);
    EXPECT_FALSE(invited.rooms->inRoom()) << "the invited phone never makes the room";
    EXPECT_FALSE(invited.settings().hasKey("fromDynamic"));
    // A single text: the attempt to join. The "newRoom" text that an inviter records after a
    // failed join must not follow.
    EXPECT_EQ(invited.infos, (Texts{"room7NewRoom"}));
    invited.scene().find("noRoom/backBtn")->get<engine::Button>()->click();
    run(0.1);
    EXPECT_EQ(invited.client->engine().sceneName(), "splashScreen");
}

TEST_P(MatchClients, AnOpponentWhoDropsOutIsNoticedWhenTheTurnTimerEnds) {
    Player& ada = join({"Ada"});
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    Player& bo = join({"Bo"});
    // The introduction and the points page take 8 seconds together before the deal, so the default
    // limit of 5 would be too short.
    ASSERT_TRUE(runUntil([&] { return ada.table().dealShown() && bo.table().dealShown(); }, 15));
    int noticed = 0;
    // Replaces the table's handler with a counter, so the notice is only counted and Ada's game
    // stays open for the checks below.
    ada.table().roundEnd.opponentLeft = [&] { ++noticed; };

    bo.rooms->disconnect();
    // A count of 1 shows that the departure has reached Ada's room service. Only then does the
    // zero below mean that the table was not told, rather than that the news was still on its way.
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    EXPECT_EQ(noticed, 0) << "nothing announces a departure";
    ASSERT_TRUE(runUntil([&] { return noticed > 0; }, 35)) << "the running turn timer ends";
}

TEST_P(MatchClients, ACreatorLeftAloneFor180SecondsLeavesAndIsToldWhy) {
    Player& ada = join({"Ada"});
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    // Stops one second short of the wait. Together with the limit of 3 below, this pins the notice
    // to between one second before and two seconds after the end of the wait.
    run(Launcher::opponentWaitSeconds - 1);
    EXPECT_FALSE(ada.shown("matchNotice"));
    ASSERT_TRUE(runUntil([&] { return ada.shown("matchNotice"); }, 3));
    EXPECT_EQ(ada.text("matchNotice/title"), "No opponent found");
    ASSERT_TRUE(runUntil([&] { return !ada.rooms->inRoom(); }, 3));
    // Another second of frames gives the client the chance to start a new search, which it must
    // not take.
    run(1);
    EXPECT_FALSE(ada.rooms->inRoom()) << "no new room after the leave";
    // hub() casts the backend without checking its type, so it may only be called when the
    // parameter is "hub".
    if (!networked()) EXPECT_EQ(hub().hub->roomCount(), 0);
    // The notice's control is the way back to the level screen.
    ada.scene().find("matchNotice/backBtn")->get<engine::Button>()->click();
    run(0.1);
    EXPECT_EQ(ada.client->engine().sceneName(), "levelSelectPage");
}

INSTANTIATE_TEST_SUITE_P(Rooms, MatchClients, ::testing::Values("hub", "server"), backendName);

// Hub only: what depends on nothing but the game's own rules.
class MatchOnHub : public MatchClients {};

// An empty PlayerSetup stores no "displayName" and keeps the default level 3.
TEST_P(MatchOnHub, PlayersWithoutDisplayNamesAreGuestsNeverTheirRoles) {
    Player& first = join({});
    ASSERT_TRUE(runUntil([&] { return inRoom(first, 1); }));
    EXPECT_EQ(first.text("matchScreen/player1Text"), "Guest");
    Player& second = join({});
    ASSERT_TRUE(
        runUntil([&] { return first.table().dealShown() && second.table().dealShown(); }, 12));
    for (Player* p : {&first, &second}) {
        // Own name and opponent's name, on the match screen and at the table. text() does not ask
        // whether a label is shown, so the match screen can still be read after the deal.
        for (const char* path : {"matchScreen/player1Text", "matchScreen/player2Text",
                                 "mainGame/playerSeat/playerName", "mainGame/oppSeat/oppName"})
            EXPECT_EQ(p->text(path), "Guest") << path;
        EXPECT_EQ(p->text("matchScreen/levelText"), "Level 3");
    }
}

TEST_P(MatchOnHub, TheWaitIsNotCancelledByAnOpponentWhoCameAndWent) {
    Player& ada = join({"Ada"});
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    Player& bo = join({"Bo"});
    ASSERT_TRUE(runUntil([&] { return ada.launcher().handshakeDone(); }));
    run(60);
    // The client goes before its room service: it holds a plain pointer to the service, and its
    // scene still talks to it while closing. Bo's entry stays in the list, and frame() skips it
    // for having no client.
    bo.client.reset();
    bo.rooms.reset();
    // An empty handler takes away the table's own answer to the departure, so that hook cannot be
    // what ends Ada's game.
    ada.table().roundEnd.opponentLeft = [] {};
    ASSERT_TRUE(runUntil([&] { return !ada.inGame(); }, Launcher::opponentWaitSeconds));
    EXPECT_EQ(ada.client->engine().sceneName(), "splashScreen");
}

TEST_P(MatchOnHub, AScreenOpenedWithoutALevelPlaysLevelThreeAndResetsThePoints) {
    // Built by hand because join() always stores a "currentLevel", and this test needs it missing.
    auto p = std::make_unique<Player>();
    p->rooms = makeRooms();
    frontend::GameClientOptions options;
    options.rooms = p->rooms.get();
    p->client = std::make_unique<frontend::GameClient>(options);
    // A leftover value that differs from the expected 101, so the check below can tell a reset
    // from points left alone.
    p->settings().setFloat("points", 7);
    p->client->open("mainGame");
    players_.push_back(std::move(p));
    Player& guest = *players_.back();
    run(0.1);
    // One level for every screen: the first, when none was chosen.
    EXPECT_EQ(guest.text("matchScreen/levelText"), "Level 3");
    EXPECT_EQ(guest.text("mainGame/levelText"), "Level 3");
    EXPECT_EQ(guest.settings().getFloat("points"), 101);
    EXPECT_EQ(guest.settings().getFloat("coinLeft"), 51);
    EXPECT_FALSE(guest.scene().find("matchScreen/profileBtn")->get<engine::Button>()->interactable)
        << "a guest has no profile";
    EXPECT_EQ(guest.rooms->roomProperties().at("level"), "3") << "matchmaking reads 3";
}

TEST_P(MatchOnHub, AHeldClientStaysOutOfRoomsUntilItIsSeatedAndSkipsTheIntroduction) {
    Player& ada = join({"Ada"});
    // Must come before the first frame, on which the match screen would otherwise start its own
    // matchmaking.
    ada.launcher().joinMatchRoom("table-1");
    Player& bo = join({"Bo"});
    bo.launcher().joinMatchRoom("");
    run(1);
    EXPECT_TRUE(inRoom(ada, 1));
    EXPECT_FALSE(bo.rooms->inRoom()) << "held: no random room, though Ada's is open";
    bo.launcher().joinMatchRoom("table-1");
    // One second is far less than the 8 that the introduction and the points page take, so a deal
    // within it proves that both were skipped.
    ASSERT_TRUE(runUntil([&] { return ada.table().dealShown() && bo.table().dealShown(); }, 1));
    EXPECT_FALSE(ada.shown("matchScreen"));
    EXPECT_EQ(bo.text("matchScreen/player1Text"), "Bo");
    EXPECT_EQ(bo.settings().getText("playerName"), "player2");
}

// A derived fixture is a test suite of its own and needs its own instantiation; the one for
// MatchClients does not cover it.
INSTANTIATE_TEST_SUITE_P(Rooms, MatchOnHub, ::testing::Values("hub"), backendName);

}  // namespace
}  // namespace card::kuzo::quelmar
