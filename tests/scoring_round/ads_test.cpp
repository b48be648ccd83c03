// The ads between rounds through our own ad layer: nothing without an ad source; with one,
// the interstitial requested as the score screen opens covers the screen when its
// countdown ends, and the next round is dealt once its close control takes it down.
#include <gtest/gtest.h>

#include "platform/components.h"
#include "scoring/round_ads.h"
#include "tests/scoring_round/score_harness.h"

namespace card::kuzo::quelmar::testing {
namespace {

const Hand words9{"C,A,T,D,O,G,S,U,N,", "333"};

class AdsTest : public ScoreHarness {
  protected:
    engine::GameObject* overlay() { return engine_.scene()->find(engine::LocalAds::overlayName); }
};

TEST_F(AdsTest, WithoutAnAdSourceNoAdLoadsOrShows) {
    declare(words9, words9);
    runCountdown();
    EXPECT_EQ(deals_, 1);
    EXPECT_EQ(ads_.shownCount(), 0);
    EXPECT_FALSE(overlay());
}

TEST_F(AdsTest, InterstitialRequestedOnOpeningCoversTheNextDealUntilClosed) {
    config_.adAppId = "local-app";
    config_.adInterstitialId = "local-interstitial";
    declare(words9, words9);
    EXPECT_FALSE(ads_.isLoaded(engine::AdKind::interstitial));  // still loading
    runCountdown();
    ASSERT_TRUE(overlay());
    EXPECT_EQ(ads_.shownCount(), 1);
    EXPECT_FALSE(ads_.isLoaded(engine::AdKind::interstitial));  // used up
    EXPECT_EQ(overlay()->find("adBox/adTitle")->get<engine::TextLabel>()->text, "Advertisement");
    // The next round, and its turn timer, wait for the ad: no turn time is lost to it.
    EXPECT_EQ(deals_, 0);
    EXPECT_TRUE(page_->object().activeSelf());
    overlay()->find("adBox/closeAd")->get<engine::Button>()->click();
    engine_.frame(0.01);
    engine_.frame(0.01);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(deals_, 1);
    EXPECT_FALSE(page_->object().activeSelf());
}

TEST_F(AdsTest, PlaceholderGoesAwayByItselfAndAnUnloadedAdIsSkipped) {
    config_.adAppId = "local-app";
    config_.adRewardedId = "local-video";
    initialiseAds(engine_);
    showVideo(engine_);  // never requested: nothing
    EXPECT_FALSE(overlay());
    RequestVideo(engine_);
    engine_.runFor(1.1, 0.1);
    showVideo(engine_);
    ASSERT_TRUE(overlay());
    engine_.runFor(5, 0.1);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(ads_.shownCount(), 1);
}

}  // namespace
}  // namespace card::kuzo::quelmar::testing
