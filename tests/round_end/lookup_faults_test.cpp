// Matches whose dictionary lookups fail on one phone or on both, through the real table,
// score screen and room path, against a real kuzo-backend behind a failing front. After
// every round both clients must hold the same two balances summing to 202 (the simulator
// checks it, with the mirrored transfer and the same turn, deck and pile), and at most one
// of them wins a match.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/sim_runner.h"
#include "tests/round_end/flaky_dictionary.h"
#include "tests/services/backend/backend_fixture.h"

namespace card::kuzo::quelmar::testing {
namespace {

class LookupFaultsTest : public backend::testing::BackendFixture {
  protected:
    bool wantsDictionary() const override { return true; }
};

TEST_F(LookupFaultsTest, BothPhonesSettleEveryRoundAlike) {
    struct Case {
        double failA, failB;
        bool allSettle;  // a phone that reaches the dictionary settles every round
    };
    const Case cases[] = {
        {0, 0, true}, {0.1, 0, true}, {1, 0, true}, {0.1, 0.1, true}, {1, 1, false},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("lookups failing: A " + std::to_string(c.failA) + ", B " +
                     std::to_string(c.failB));
        FlakyDictionary a(*api_, c.failA, seed * 2), b(*api_, c.failB, seed * 2 + 1);
        sim::SimOptions o;
        o.backendUrl = origin_;
        o.dictionaryUrlA = a.origin();
        o.dictionaryUrlB = b.origin();
        o.apiKey = backend::testing::kTestApiKey;
        o.seed = seed++;
        o.matches = 2;
        o.maxRounds = c.allSettle ? 30 : 8;
        o.logCalls = false;
        std::ostringstream out;
        sim::SimSummary summary = sim::runSimulation(o, out);
        EXPECT_EQ(summary.disagreements, 0) << out.str();
        EXPECT_GE(summary.rounds, 1) << out.str();
        if (c.allSettle) EXPECT_EQ(summary.unscoredRounds, 0) << out.str();
        if (c.failA > 0) EXPECT_GT(a.failed(), 0);
        if (c.failA >= 1 && c.failB >= 1) EXPECT_GT(summary.unscoredRounds, 0) << out.str();
    }
}

}  // namespace
}  // namespace card::kuzo::quelmar::testing
