// The match networking controller: sends the table's moves to every phone of the room as
// named remote calls and hands the other phone's calls to the table's mirror operations.
//
// Every received call passes one edge (receiveCall): its shape is checked (call_edge.h),
// then the role filter drops this phone's own copy, then the turn guard drops moves from
// a player who does not hold the turn on this table. What is refused is logged and
// changes nothing.
//
// Roles on the wire: a move call carries the role of the phone that sends it. On the
// local turn that is the stored turn holder, as the table passes it; a call sent outside
// the local turn (a surrender) carries it too, so the sender's own copy is always the one
// the filter drops and both phones flip the turn holder once per call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "match/call_edge.h"
#include "platform/controller.h"
#include "platform/room_service.h"
#include "table/match_link.h"

namespace engine {
class SettingsStore;
}

namespace card::kuzo::quelmar {

class mainGame;

// What the match screen does during the handshake. Until it exists, the table shows the
// deal as soon as it is applied.
struct MatchScreenHooks {
    // The joining phone shows the room's first and second nickname before it deals.
    std::function<void(const std::string& first, const std::string& second)> setPlayerNames;
    // Shows the match screen with the own name first and starts loading the opponent's
    // picture from `url` ("noUrl": none).
    std::function<void(const std::string& first, const std::string& second, const std::string& url)>
        updatePlayerName;
    std::function<void(const std::string& text)> setInfoText;
    // The deal is applied: play the start sequence, which ends in mainGame::dealCard.
    std::function<void()> startSequence;
};

class Launcher : public engine::Controller, public MatchLink, private engine::RoomListener {
  public:
    engine::Handle prnt;          // the match screen object
    engine::Handle mainGamePrnt;  // the table object; provided by the layout
    engine::Handle noRoom;        // the no-room panel
    std::string gameVersion = "1";
    bool roomLeft = true;

    MatchScreenHooks matchScreen;

    void onShow() override;
    void onHide() override;

    // Sending operations: each sends one call to every phone of the room.
    void pullFromDiscard(const std::string& whichPlayer) override;
    void pullFromDeck(const std::string& spriteName, const std::string& whichPlayer) override;
    void dropCardSender(const std::string& spriteName, const std::string& whichPlayer) override;
    void kuzoClicked(const std::string& cardString, const std::string& cardPos,
                     const std::string& surrender1, const std::string& life) override;
    // Deals the next round on this ("player2") phone and sends it.
    void restartLevel() override;
    void sendVal();
    void checkActivePlayer() override;

    // Seats this phone in the named room without matchmaking: it joins the room, or
    // creates it when there is none and becomes "player1". The joiner deals and starts
    // the handshake once both are in. Tests and the local opponent use it.
    void joinMatchRoom(const std::string& roomName);

    // The edge every received call passes; true when a handler ran. Public so that a
    // test or a fuzzer can feed calls without a room.
    bool receiveCall(const std::string& name, const std::vector<std::string>& args);

    // Whether this phone has taken its part of the match start handshake.
    bool handshakeDone() const { return handshakeDone_; }

  private:
    // Room events.
    void onConnectedToMaster() override;
    void onJoinRoomFailed(int code, const std::string& message) override;
    void onCreateRoomFailed(int code, const std::string& message) override;
    void onJoinedRoom() override;
    void onCall(const std::string& name, const std::vector<std::string>& args,
                int senderActor) override;

    // Receiving handlers, by call name.
    void setPlayerName(const std::string& player1Name, const std::string& player2Name,
                       const std::string& cardString, const std::string& url,
                       const std::string& receiver);
    void restartReceiver(const std::string& cardString);
    void pullDiscard(const std::string& whichPlayer);
    void dropCardReceiver(const std::string& spriteName, const std::string& whichPlayer);
    void pullFromDeckReceiver(const std::string& cardName, const std::string& whichPlayer);
    void kuzoClickedReceiver(const std::string& cardList, const std::string& cardPos,
                             const std::string& whichPlayer, const std::string& surrenderVal,
                             const std::string& life);
    void ChatMessage(const std::string& a, const std::string& b);

    bool dispatch(const CheckedCall& call);
    // Whether a move call is the opponent's and may be applied now.
    bool acceptMove(const char* call, const std::string& whichPlayer);
    void startHandshake();
    void showDeal();
    void send(const std::string& name, std::vector<std::string> args);
    // The role a move call carries: this phone's own.
    std::string senderRole(const char* call, const std::string& whichPlayer) const;
    std::string ownPictureUrl() const;

    mainGame* table() const;
    engine::RoomService* rooms() const;
    engine::SettingsStore& settings() const;

    std::string pendingRoom_;
    bool handshakeDone_ = false;
};

}  // namespace card::kuzo::quelmar
