/*
 * Builds the line for a settled round from its transfer: the row picks the wording, the win flag
 * picks the sign, and the amount follows.
 */
#include "scoring/round_reason.h"

#include "common/text.h"

namespace card::kuzo::quelmar {
namespace {

// The switch has no default, so a compiler that checks enums can point out a row without a text.
// The return after it covers a value that matches no case.
const char* whyFor(TransferRow row) {
    switch (row) {
        case TransferRow::ownSurrender:
            return "Surrendered";
        case TransferRow::ownDeclarationWithoutLife:
            return "No life";
        case TransferRow::ownFalseDeclaration:
            return "KUZO with unused cards";
        case TransferRow::ownCorrectDeclaration:
            return "KUZO! Opponent's unused cards";
        case TransferRow::opponentSurrender:
            return "Opponent surrendered";
        case TransferRow::opponentDeclarationWithoutLife:
            return "Opponent had no life";
        case TransferRow::opponentFalseDeclaration:
            return "Opponent's KUZO failed";
        case TransferRow::opponentCorrectDeclaration:
            return "Unused cards";
    }
    return "Round over";
}

}  // namespace

std::string roundReason(const PointTransfer& transfer) {
    // A typographic minus: the line reads as a score, not as a hyphenated word.
    const char* sign = transfer.win ? " +" : " \u2212";
    // The sign comes from the win flag and not from the amount, so a lost 20 is passed as 20 and
    // reads "Surrendered −20".
    return std::string(whyFor(transfer.row)) + sign + common::formatNumber(transfer.amount);
}

}  // namespace card::kuzo::quelmar
