// kuzo-sim: plays matches between simulated players on complete headless clients and
// checks that both clients agree after every round. Exit status: 0 when every match ended
// without a disagreement, 1 on a disagreement, 3 when a match did not end, 2 on bad usage.
#include <CLI/CLI.hpp>
#include <iostream>

#include "platform/log.h"
#include "sim/sim_runner.h"

int main(int argc, char** argv) {
    // The options below write straight into these fields, so a field keeps its initial value when
    // its option is not given.
    card::kuzo::quelmar::sim::SimOptions o;
    CLI::App app{"kuzo-sim: simulated matches between two headless game clients"};
    app.add_option("--matches", o.matches, "number of matches")->check(CLI::PositiveNumber);
    app.add_option("--seed", o.seed, "seed of every random source (replays a run)");
    app.add_option("--first-match", o.firstMatch,
                   "number of the first match: replays a run's matches from this one on")
        ->check(CLI::PositiveNumber);
    app.add_option("--level", o.level, "level of the matches, 3 to 9")->check(CLI::Range(3, 9));
    app.add_option("--rooms", o.roomsUrl,
                   "kuzo-rooms address (ws:// or wss://HOST:PORT); default: in-process hub");
    app.add_option(
        "--rooms-b", o.roomsUrlB,
        "client B's kuzo-rooms address, another node of the same lobby; default: --rooms");
    app.add_option("--rooms-ca-file", o.roomsCaFile,
                   "certificate authorities to trust for a wss:// room service")
        ->envname("KUZO_ROOMS_CA_FILE");
    app.add_option("--backend", o.backendUrl, "kuzo-backend address (http://HOST:PORT)")
        ->required();
    // CLI11 lets the environment variable satisfy required(), so the key can stay off the command
    // line; a value given by flag takes precedence.
    app.add_option("--api-key", o.apiKey, "the backend's api key")
        ->envname("KUZO_API_KEY")
        ->required();
    app.add_option("--max-rounds", o.maxRounds, "a match still going after this many rounds fails");
    // The lower bound keeps the step above zero, so game time advances with each frame. A value of
    // 0.05 means 20 frames per second of game time.
    app.add_option("--frame-seconds", o.frameSeconds, "game time per frame")
        ->check(CLI::Range(0.01, 1.0));
    // IsMember is used without a transform, so the match is exact: "Weak" is refused.
    app.add_option("--strength", o.strength, "the computer players' strength")
        ->check(CLI::IsMember({"weak", "medium", "strong"}));
    app.add_option("--wordnet-dir", o.wordnetDir,
                   "the WordNet directory the players' words come from")
        ->envname("KUZO_WORDNET_DIR");
    // The two clients have separate shares, so a run can make lookups fail on one side alone: 0.25
    // here and 0 for client B fails about a quarter of A's.
    app.add_option("--lookup-failures-a", o.lookupFailuresA,
                   "fault: share of client A's dictionary lookups that fail (0 to 1)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--lookup-failures-b", o.lookupFailuresB,
                   "fault: share of client B's dictionary lookups that fail (0 to 1)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--late-deals", o.lateDealSeconds,
                   "fault: before each deal, client B shows it up to this many seconds late")
        ->check(CLI::Range(0.0, 30.0));
    // The rate follows game time, not the wall clock: 2 means a drop about every 30 game seconds
    // for each client, however fast the run goes.
    app.add_option("--drops-per-minute", o.dropsPerMinute,
                   "fault: how often each client's connection drops, per minute of game time")
        ->check(CLI::Range(0.0, 60.0));
    app.add_option("--id-issuer", o.idIssuer,
                   "sign the players in at this local identity provider (kuzo-local-id's "
                   "address) and check their records at the backend after each match")
        ->envname("KUZO_SIM_ID_ISSUER");
    app.add_option("--id-provider", o.idProvider,
                   "the name the backend gives that provider (its accounts are NAME:subject)");
    app.add_option("--id-client-id", o.idClientId, "the client id the provider serves");
    // Two of these flags are worded as negatives while the option fields are positive, so they are
    // parsed into locals and inverted after parsing.
    bool quietCalls = false, verbose = false, askEveryTime = false;
    app.add_flag("--no-kept-lookups", askEveryTime,
                 "ask the dictionary every time instead of keeping its answers for the run");
    app.add_flag("--verbose", verbose, "the game's diagnostic log at info level on stderr");
    app.add_flag("--no-calls", quietCalls, "leave out the line per remote call");
    // On a parse error or --help the macro returns from main here, before any match is played.
    CLI11_PARSE(app, argc, argv);
    // This must follow the parse, as the flags hold their values only then. With neither flag
    // given, both logCalls and keepLookups become true.
    o.logCalls = !quietCalls;
    o.keepLookups = !askEveryTime;
    // The JSON lines go to stdout; the game's own diagnostic log stays on stderr, warnings only.
    engine::setLogLevel(verbose ? engine::LogLevel::info : engine::LogLevel::warn);
    auto summary = card::kuzo::quelmar::sim::runSimulation(o, std::cout);
    // Disagreements are tested first, so they outrank unfinished matches: a run with one
    // disagreement and two unfinished matches exits with 1, not 3.
    if (summary.disagreements > 0) return 1;
    if (summary.unfinished > 0) return 3;
    return 0;
}
