// The rules of the cards as plain functions of data: card codes and their pictures, the
// deck, the deal string and the roles. The table (main_game.h) applies them to the scene;
// the match protocol (match/remote_call_decoder.h) uses them to decode what arrives.
//
// Card codes, dropped sprites and deals that come from the other phone are parsed once into
// the typed values below; past that edge nothing needs to check them again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/random_source.h"

namespace card::kuzo::quelmar {

using CodeList = std::vector<std::string>;

inline constexpr int fullDeckSize = 64;
inline constexpr int dealEntryCount = 19;  // two hands of nine and the first discard
inline constexpr int dealtHandSize = 9;
inline constexpr const char* specialCode = "special";
inline constexpr const char* noCardSprite = "noCard";
inline constexpr const char* player1Role = "player1";
inline constexpr const char* player2Role = "player2";

// "A".."Z" or "special".
bool isCardCode(std::string_view code);

// The 64 entries of a full deck in building order: the 61 letters of the deck text, then
// three "special".
CodeList buildDeck();

// "Card_" + code, the picture's own name, and "card/Card_" + code, its path.
std::string pictureNameOf(std::string_view code);
std::string facePathOf(std::string_view code);
// The code a picture name carries: its text after "Card_"; nullopt when the name is not a
// card face of a known code.
std::optional<std::string> codeOfPicture(std::string_view pictureName);

// Splits a comma-joined text into its non-empty pieces, unchanged.
CodeList splitCodes(std::string_view text);
std::string joinCodes(const CodeList& codes);

// A known card code ("A".."Z" or "special"); made only by parsing.
class CardCode {
  public:
    static std::optional<CardCode> parse(std::string_view text);
    const std::string& text() const { return text_; }
    bool operator==(const CardCode&) const = default;

  private:
    explicit CardCode(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The sprite name of a dropped card: "noCard" (a turn passed without a take) or the
// picture name of a known face ("Card_E").
class DropSprite {
  public:
    static std::optional<DropSprite> parse(std::string_view spriteName);
    static DropSprite noCard() { return DropSprite(noCardSprite); }
    bool isNoCard() const { return name_ == noCardSprite; }
    const std::string& name() const { return name_; }

  private:
    explicit DropSprite(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

// A deal: exactly 19 known codes, the two hands of nine and the first discard.
class Deal {
  public:
    // A deal string read as a deal: 19 known codes once empty pieces are dropped.
    static std::optional<Deal> parse(std::string_view dealString);
    static std::optional<Deal> fromEntries(CodeList entries);
    const CodeList& entries() const { return entries_; }
    // The dealt hand of a role: entries 0-8 for "player1", 9-17 for "player2"; an unknown
    // role gets nothing.
    CodeList handOf(std::string_view role) const;
    const std::string& firstDiscard() const { return entries_.back(); }
    // The deal string as it travels: the entries joined with ",".
    std::string text() const { return joinCodes(entries_); }
    bool operator==(const Deal&) const = default;

  private:
    explicit Deal(CodeList entries) : entries_(std::move(entries)) {}
    CodeList entries_;
};

// Draws `count` entries without replacement at uniformly random positions; the deck
// loses them. Stops early when the deck runs out.
CodeList drawRandom(CodeList& deck, int count, engine::RandomSource& random);
// Removes the first entry equal to `code`; false when there is none.
bool removeFirst(CodeList& deck, std::string_view code);
// Whether the deck holds every code of `codes`, counting repeats (a multiset inclusion).
bool holdsAll(const CodeList& deck, const CodeList& codes);

bool isRole(std::string_view role);
// "player2" for "player1" and the other way round; "player1" for anything else, which is
// how the turn change treats a missing value.
std::string otherRole(std::string_view role);

// A sprite name of a dropped card: "noCard", or "Card_" + a known code.
bool isDropSprite(std::string_view spriteName);

}  // namespace card::kuzo::quelmar
