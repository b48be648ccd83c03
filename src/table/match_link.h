// What the table sends to the other phone, and asks of the match: the sending side of the
// match networking controller as the table sees it. `Launcher` (match/launcher.h)
// implements it; the table finds it on its `launch` object, so the table never depends
// on the match library.
#pragma once

#include <string>

namespace card::kuzo::quelmar {

class MatchLink {
  public:
    virtual ~MatchLink() = default;
    virtual void pullFromDiscard(const std::string& whichPlayer) = 0;
    virtual void pullFromDeck(const std::string& spriteName, const std::string& whichPlayer) = 0;
    virtual void dropCardSender(const std::string& spriteName, const std::string& whichPlayer) = 0;
    virtual void kuzoClicked(const std::string& cardString, const std::string& cardPos,
                             const std::string& surrender1, const std::string& life) = 0;
    virtual void restartLevel() = 0;
    // Hands over to the table's opponent-left path when the room holds fewer than two.
    virtual void checkActivePlayer() = 0;
};

}  // namespace card::kuzo::quelmar
