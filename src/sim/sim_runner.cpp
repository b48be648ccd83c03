/*
 * Plays the matches one after another, adds each one's figures to a summary and writes that as the
 * last line. The web client, and the in-process hub when no room address is given, are shared by
 * the matches; the rest of a match lives in its MatchRun.
 */
#include "sim/sim_runner.h"

#include <sys/resource.h>

#include <algorithm>

#include "sim/match_run.h"
#include "sim/sim_lines.h"

namespace card::kuzo::quelmar::sim {
namespace {

// User and system time of the whole process, all threads included; time spent blocked does not
// count.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

SimSummary runSimulation(const SimOptions& options, std::ostream& out) {
    SimSummary summary;
    std::shared_ptr<engine::RoomHub> hub;
    if (options.roomsUrl.empty()) hub = std::make_shared<engine::RoomHub>();
    SharedWeb web;
    double cpuTotal = 0, waitTotal = 0, latencyTotal = 0;
    size_t latencyCount = 0;
    for (int m = options.firstMatch; m < options.firstMatch + options.matches; ++m) {
        const double cpuStart = cpuSeconds();
        MatchRun run(options, m, out, hub, web);
        // A match whose setup fails is not played, but its figures are still added below.
        if (run.setUp()) run.play();
        cpuTotal += (cpuSeconds() - cpuStart) * 1000;
        waitTotal += run.waitMs;
        summary.rounds += run.rounds;
        summary.disagreements += run.disagreements;
        summary.unscoredRounds += run.unscored;
        summary.droppedConnections += run.drops;
        summary.recordsChecked += run.recordsChecked;
        if (run.finished)
            ++summary.matchesFinished;
        else
            ++summary.unfinished;
        for (double l : run.latencies) {
            latencyTotal += l;
            ++latencyCount;
            summary.declarationToResultMaxMs = std::max(summary.declarationToResultMaxMs, l);
        }
    }
    // At least 1, so that a run of no matches does not divide by zero.
    const double matches = std::max(1, options.matches);
    summary.cpuMsPerMatch = cpuTotal / matches;
    summary.waitMsPerMatch = waitTotal / matches;
    // The mean over single results, not over matches: 10 and 20 from one match and 60 from another
    // give 30.
    summary.declarationToResultMs = latencyCount ? latencyTotal / latencyCount : 0;
    writeLine(out, summaryLine(options, summary));
    return summary;
}

}  // namespace card::kuzo::quelmar::sim
