// The reason line of every row of the transfer table.
#include "scoring/round_reason.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

// The sign follows the transfer's `win` flag and not its amount, which is held unsigned; a win of
// nothing therefore still reads "+0".
TEST(RoundReason, EveryRowSaysWhyWithItsSignedAmount) {
    // Losses use the minus sign U+2212, not the ASCII hyphen, so a reason typed with "-" would not
    // compare equal.
    const std::vector<std::pair<PointTransfer, std::string>> rows{
        {{TransferRow::ownSurrender, false, 20}, "Surrendered \u221220"},
        {{TransferRow::ownDeclarationWithoutLife, false, 100}, "No life \u2212100"},
        {{TransferRow::ownFalseDeclaration, false, 50}, "KUZO with unused cards \u221250"},
        {{TransferRow::ownCorrectDeclaration, true, 0}, "KUZO! Opponent's unused cards +0"},
        {{TransferRow::opponentSurrender, true, 20}, "Opponent surrendered +20"},
        {{TransferRow::opponentDeclarationWithoutLife, true, 100}, "Opponent had no life +100"},
        {{TransferRow::opponentFalseDeclaration, true, 50}, "Opponent's KUZO failed +50"},
        {{TransferRow::opponentCorrectDeclaration, false, 37}, "Unused cards \u221237"},
    };
    // The whole line is compared, so changing any wording means changing its row here too.
    for (const auto& [transfer, reason] : rows) EXPECT_EQ(roundReason(transfer), reason);
}

}  // namespace
}  // namespace card::kuzo::quelmar
