// The declaration exchange of one round as plain data: what this phone sent, what the other
// phone sent, and which of the two payloads counts as the declaration.
//
// Both phones see every remote call of the room in one order, their own copies included.
// The payload that comes first in that order is the declaration; its sender is the
// declarer and its surrender and life flags are the round's flags. Every other rule would
// let two payloads that cross (two surrenders at once, a surrender against a declaration)
// make each phone count itself as the declarer, and the points would drift apart. The
// later payload is then simply the other hand, whether it was sent as an answer or not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "table/hand_rules.h"

namespace card::kuzo::quelmar {

// The four texts of a declaration payload as they travel.
struct DeclarationTexts {
    std::string cardList;   // nine codes, each followed by ","
    std::string cardPos;    // one digit per group
    std::string surrender;  // "true" / "false"
    std::string life;       // "true" / "false"
    bool operator==(const DeclarationTexts&) const = default;
};

// Whether the texts decode as a payload: nine known codes each followed by ",", group sizes
// of one digit 1-9 adding up to at most nine, and two flags.
bool isSoundDeclaration(const DeclarationTexts& payload);

// The group sizes this hand can declare: the groups in order as long as each one lies on
// the positions right after the one before (the first from position 0) and ends before
// position 9, the card that never travels. The first group that does not is left out with
// every group after it: those cards count as ungrouped, so the sizes always cut the nine
// codes that are sent.
std::vector<int> declaredGroupSizes(const PositionGroups& groups);

class DeclarationExchange {
  public:
    // This phone has sent its payload (declaring, surrendering or answering).
    void recordSent(const DeclarationTexts& payload, const std::string& ownRole);
    // This phone's own copy came back through the room. False when it is not what this
    // phone sent (or nothing was sent, or the copy came already): nothing is recorded.
    bool recordOwnCopy(const DeclarationTexts& payload);
    // The other phone's payload. False for a second one in the round: nothing is recorded.
    bool recordReceived(const DeclarationTexts& payload, const std::string& otherRole);
    void reset() { *this = DeclarationExchange{}; }

    bool hasSent() const { return sent_.has_value(); }
    bool hasReceived() const { return received_.has_value(); }
    // Both hands are known and so is the declarer: the round can be evaluated.
    bool complete() const { return sent_ && received_ && !declarer_.empty(); }
    // The declarer's role; "" until the first payload of the round has been seen.
    const std::string& declarer() const { return declarer_; }
    // The first payload of the round, whose flags count; valid once declarer() is set.
    const DeclarationTexts& declaration() const { return declaration_; }
    const DeclarationTexts& sent() const { return *sent_; }
    const DeclarationTexts& received() const { return *received_; }

  private:
    std::optional<DeclarationTexts> sent_, received_;
    std::string ownRole_;
    bool ownCopySeen_ = false;
    std::string declarer_;
    DeclarationTexts declaration_;
};

}  // namespace card::kuzo::quelmar
