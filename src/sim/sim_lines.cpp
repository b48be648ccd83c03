/*
 * Turns the results of a run into ordered JSON objects and prints them. Floating-point values pass
 * through number() or rounded(), so whole ones become integers and print without a fraction, and
 * rowName() supplies the text of a transfer row. The builders hold no state and write nothing
 * themselves; only writeLine() touches a stream.
 */
#include "sim/sim_lines.h"

#include <cmath>

#include "sim/sim_runner.h"

namespace card::kuzo::quelmar::sim {

void writeLine(std::ostream& out, const Line& line) {
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped.
    // The library's default error handler would throw on text that is not UTF-8, which would end
    // the run over one bad message.
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

Line number(double value) {
    // JSON has no infinity or NaN, and the library would write null; 0 keeps the field a number.
    if (!std::isfinite(value)) return 0;
    const double whole = std::round(value);
    // The tolerance absorbs arithmetic noise: 3.0000000001 becomes 3, while 2.5 stays as it is.
    // The upper bound lies just under 2 to the 53rd, up to which a double holds each integer
    // exactly, and well inside the range of long long.
    if (std::fabs(value - whole) < 1e-9 && std::fabs(whole) < 9.0e15)
        return static_cast<long long>(whole);
    return value;
}

Line rounded(double value, int decimals) {
    // For 12.3456 and 2 decimals the scale is 100: 1234.56 rounds to 1235 and gives 12.35.
    const double scale = std::pow(10.0, decimals);
    return number(std::round(value * scale) / scale);
}

const char* rowName(TransferRow row) {
    // Without a default case, a compiler can warn when a new row has no name here.
    switch (row) {
        case TransferRow::ownSurrender:
            return "ownSurrender";
        case TransferRow::ownDeclarationWithoutLife:
            return "ownDeclarationWithoutLife";
        case TransferRow::ownFalseDeclaration:
            return "ownFalseDeclaration";
        case TransferRow::ownCorrectDeclaration:
            return "ownCorrectDeclaration";
        case TransferRow::opponentSurrender:
            return "opponentSurrender";
        case TransferRow::opponentDeclarationWithoutLife:
            return "opponentDeclarationWithoutLife";
        case TransferRow::opponentFalseDeclaration:
            return "opponentFalseDeclaration";
        case TransferRow::opponentCorrectDeclaration:
            return "opponentCorrectDeclaration";
    }
    return "?";
}

Line errorLine(int match, const std::string& message) {
    // A brace list made up of pairs that each start with a string becomes a JSON object, not an
    // array.
    return {{"match", match}, {"event", "error"}, {"message", message}};
}

Line callLine(int match, double gameTime, const std::string& from, const std::string& name,
              const std::vector<std::string>& args) {
    return {{"match", match},  {"t", rounded(gameTime, 3)},
            {"event", "call"}, {"from", from},
            {"name", name},    {"args", args}};
}

Line roundLine(int match, const std::string& client, const RoundResult& result,
               const std::string& role, const std::string& declarer, double latencyMs) {
    const PointTransfer& t = result.transfer;
    return {{"match", match},
            {"event", "round"},
            {"client", client},
            {"round", result.round},
            {"role", role},
            {"declarer", declarer},
            {"row", rowName(t.row)},
            {"settled", result.settled},
            {"win", t.win},
            {"amount", number(t.amount)},
            {"playerPts", number(result.playerPts)},
            {"oppPts", number(result.oppPts)},
            {"points", number(result.pointsAfter)},
            {"latency_ms", rounded(latencyMs, 2)}};
}

Line checkLine(int match, std::optional<int> round, const std::vector<std::string>& problems) {
    Line line{{"match", match}, {"event", "check"}};
    // Without a round the key is left out, not written as null. It is added before "ok" because
    // the order of insertion is the order of output.
    if (round) line["round"] = *round;
    line["ok"] = problems.empty();
    line["problems"] = problems;
    return line;
}

Line recordsLine(int match, const std::vector<std::string>& problems) {
    return {
        {"match", match}, {"event", "records"}, {"ok", problems.empty()}, {"problems", problems}};
}

Line matchLine(int match, bool finished, int rounds, const std::string& winner,
               double gameSeconds) {
    // With 0 decimals the game time becomes an integer: 83.4 seconds is written as 83.
    return {{"match", match},   {"event", "match"}, {"finished", finished},
            {"rounds", rounds}, {"winner", winner}, {"game_seconds", rounded(gameSeconds, 0)}};
}

Line summaryLine(const SimOptions& options, const SimSummary& summary) {
    // "matches" is the number asked for in the options; the other figures come from the totals of
    // the run.
    return {{"event", "summary"},
            {"matches", options.matches},
            {"finished", summary.matchesFinished},
            {"unfinished", summary.unfinished},
            {"disagreements", summary.disagreements},
            {"rounds", summary.rounds},
            {"unscored_rounds", summary.unscoredRounds},
            {"dropped_connections", summary.droppedConnections},
            {"records_checked", summary.recordsChecked},
            {"cpu_ms_per_match", rounded(summary.cpuMsPerMatch, 2)},
            {"wait_ms_per_match", rounded(summary.waitMsPerMatch, 2)},
            {"declaration_to_result_ms", rounded(summary.declarationToResultMs, 2)},
            {"declaration_to_result_max_ms", rounded(summary.declarationToResultMaxMs, 2)}};
}

}  // namespace card::kuzo::quelmar::sim
