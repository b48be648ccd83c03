// kuzo-sim's engine: matches between two complete headless game clients (each its own
// settings store, random source, Launcher, mainGame and scorePage) through the in-process
// room hub or a real kuzo-rooms, against a real kuzo-backend for the dictionary and the
// players API. The clock runs as fast as the CPU allows and stands still while a web
// request is out, so a round's evaluation sees the same table on both clients.
//
// Output: one JSON line per remote call, per round result of each client, per round check
// and per match, and a summary. After every round evaluated on both clients it checks that
// they agree on the turn holder, the deck and the discard count, and that their "points"
// add up to 202, and at the end of a match that at most one of them won it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace card::kuzo::quelmar::sim {

struct SimOptions {
    int matches = 1;
    int firstMatch = 1;  // the number of the first match: a run replays from any of its matches
    uint64_t seed = 1;
    float level = 3;
    std::string roomsUrl;     // empty: the in-process hub
    std::string roomsUrlB;    // client B's room node when not roomsUrl's (nodes of one lobby)
    std::string roomsCaFile;  // extra authorities a wss:// room service may chain to
    std::string backendUrl;
    std::string apiKey;
    int maxRounds = 60;               // a match still going after this many rounds is a failure
    double frameSeconds = 0.1;        // game and real time per frame
    bool logCalls = true;             // one line per remote call
    std::string strength = "strong";  // the computer players' strength
    std::string wordnetDir = "/usr/share/wordnet";  // where their words come from
    // Faults: the share of dictionary lookups (0 to 1) that fail on client A and on B, and
    // a dictionary address per client (empty: the backend's).
    double lookupFailuresA = 0, lookupFailuresB = 0;
    std::string dictionaryUrlA, dictionaryUrlB;
    // Fault: before each deal, client B shows it up to this many seconds after A (0: never).
    double lateDealSeconds = 0;
    // Fault: how often, per minute of game time, each client's connection drops (it then
    // reconnects and resumes by itself; 0: never).
    double dropsPerMinute = 0;
    // The dictionary's answers kept for the run and given again without asking (not for a
    // client with its own dictionary address, which is there to be asked).
    bool keepLookups = true;
    // The players sign in at this identity provider (empty: they play unsigned, and the
    // backend refuses their uploads), registered at the backend as `idProvider` + ":" +
    // the subject; after each finished match their records at the backend are checked.
    std::string idIssuer;
    std::string idProvider = "local";
    std::string idClientId = "kuzo-local";
};

struct SimSummary {
    int matchesFinished = 0;
    int disagreements = 0;
    int unfinished = 0;
    int rounds = 0;
    int unscoredRounds = 0;            // rounds both clients left without a transfer
    int droppedConnections = 0;        // connections the drop fault took away
    int recordsChecked = 0;            // players whose backend record was compared
    double cpuMsPerMatch = 0;          // process CPU time, dictionary waits excluded
    double waitMsPerMatch = 0;         // wall time spent waiting for web answers
    double declarationToResultMs = 0;  // mean, from the first payload sent to a result
    double declarationToResultMaxMs = 0;
    bool ok() const { return disagreements == 0 && unfinished == 0; }
};

// Runs the matches, writing the JSON lines to `out`. Problems of setup (an unreadable
// address) are reported as a line and counted as unfinished matches.
SimSummary runSimulation(const SimOptions& options, std::ostream& out);

}  // namespace card::kuzo::quelmar::sim
