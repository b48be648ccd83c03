// The layouts of the round's end screens. The score screen is built into the object the
// table's layout reserves for it ("scorePage", inactive); its dictionary component and
// its backend component are placed beside it, so that they stay shown while the score
// screen is hidden. The winner popup and the meaning popup are children of the score
// screen.
#pragma once

#include <string>
#include <vector>

#include "platform/game_object.h"
#include "scoring/match_end_rules.h"

namespace card::kuzo::quelmar {

class scorePage;
class pointPage;
class achievement;

// The score screen's rows, top to bottom (layout units, y up): the opponent's word buttons,
// its cards and the group bars under them; the result panel in the gap; then the local
// word buttons, cards and bars. The gap is the panel's height with a margin each side, so
// that the panel never covers a bar or a word button.
inline constexpr float opponentWordButtonY = 232;
inline constexpr float opponentCardsY = 150;
inline constexpr float localCardsY = -150;

// Builds the score screen inside `screen` and returns its controller. `screen` must have
// a parent (the table), which receives the "allWord" and "scoreServer" objects.
scorePage& buildScorePage(engine::GameObject& screen);

// The points summary page, inactive, as a child of `parent`.
pointPage& buildPointPage(engine::GameObject& parent);

// The ten lines of the stored counters, in their order: wins at levels 3 to 9, then the
// three targets of the best score.
std::vector<AchievementLine> achievementLines();
// The achievements screen as a child of `parent`, one line per entry of `lines`.
achievement& buildAchievementScreen(engine::GameObject& parent,
                                    const std::vector<AchievementLine>& lines);

}  // namespace card::kuzo::quelmar
