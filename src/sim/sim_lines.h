// kuzo-sim's output: one JSON object per line, its keys in the order written. Each event
// has one builder here; the match runner fills them and writes them to its stream.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scoring/score_page.h"

namespace card::kuzo::quelmar::sim {

struct SimOptions;
struct SimSummary;

using Line = nlohmann::ordered_json;

// Writes the line compactly, with a newline; text that is not UTF-8 is replaced.
void writeLine(std::ostream& out, const Line& line);

// A number as the game prints it: a whole value without decimals.
Line number(double value);
// Rounded to `decimals` places.
Line rounded(double value, int decimals);

Line errorLine(int match, const std::string& message);
Line callLine(int match, double gameTime, const std::string& from, const std::string& name,
              const std::vector<std::string>& args);
// One client's evaluation of a round, with its role and declarer as the table held them.
Line roundLine(int match, const std::string& client, const RoundResult& result,
               const std::string& role, const std::string& declarer, double latencyMs);
// The agreement check of both clients after a round (no round: the end of the match).
Line checkLine(int match, std::optional<int> round, const std::vector<std::string>& problems);
// The players' records at the backend after a match, against what the match gave them.
Line recordsLine(int match, const std::vector<std::string>& problems);
Line matchLine(int match, bool finished, int rounds, const std::string& winner, double gameSeconds);
Line summaryLine(const SimOptions& options, const SimSummary& summary);

const char* rowName(TransferRow row);

}  // namespace card::kuzo::quelmar::sim
