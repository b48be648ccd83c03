// The upload queue: its stored text as data, and its sending against a real backend (and
// a dead address): one call at a time, in order, the same call again after a failure
// with growing pauses, a final answer taking it off the queue.
#include "account/upload_queue.h"

#include <gtest/gtest.h>

#include "account/backend_api.h"
#include "platform/credentials.h"
#include "tests/account_client/client_harness.h"

namespace client::testing {
namespace {

using account::UploadQueue;

TEST(UploadQueueText, KeepsTheOrderAndOnlyTheNewestWaitingRecord) {
    const std::string rank = "http://h/p/getplayer-rank?id=a&score=120";
    const std::string first = "http://h/p/update-collectables?data=1";
    const std::string second = "http://h/p/update-collectables?data=2";
    const std::string third = "http://h/p/update-collectables?data=3";
    std::string q = UploadQueue::withUpload("", rank);
    q = UploadQueue::withUpload(q, first);
    q = UploadQueue::withUpload(q, second);  // replaces the waiting first record
    EXPECT_EQ(UploadQueue::entries(q), (std::vector<std::string>{rank, second}));
    // The first entry may be on its way: it stays.
    q = UploadQueue::withUpload(UploadQueue::withUpload("", first), third);
    EXPECT_EQ(UploadQueue::entries(q), (std::vector<std::string>{first, third}));
    EXPECT_EQ(UploadQueue::entries(UploadQueue::withUpload(q, "a\nb")).size(), 2u);
    EXPECT_TRUE(UploadQueue::entries("\n\n").empty());
}

class UploadQueueTest : public ClientHarness {
  protected:
    void SetUp() override {
        ClientHarness::SetUp();
        engine_.addPoller([this] { queue_.poll(); });
        credentials_.set(engine::Credentials::sessionTokenKey, registerDirectly("ann", "Ann"));
    }
    std::string report(const std::string& origin, int points) {
        return account::createUrl(origin + backend::kPlayersPath, "getplayer-rank",
                                  {{"id", "ann"}, {"score", std::to_string(points)}});
    }
    UploadQueue queue_{engine_};
};

TEST_F(UploadQueueTest, SendsInOrderAndRetriesWithGrowingPausesUntilAnswered) {
    const std::string dead = report("http://127.0.0.1:1", 150);
    queue_.enqueue(dead);
    queue_.enqueue(report(origin_, 130));
    // Eight seconds against the dead address: tries at 0, 1, 3 and 7 s, the next at 15.
    for (int i = 0; i < 8 * 60; ++i) {
        engine_.frame(1.0 / 60);
        if (queue_.sending()) runUntil([&] { return !queue_.sending(); });
    }
    EXPECT_EQ(linesStartingWith("WWW Error: ").size(), 4u);
    EXPECT_EQ(queue_.waiting(), 2u);
    EXPECT_EQ(store_->findPlayer("ann")->score, 0);  // the second waits behind the first

    // The dead call goes away only with an answer: as if the address had come back, the
    // queue is rewritten by a restart with the first call fixed.
    settings_.setText(UploadQueue::storeKey,
                      UploadQueue::withUpload(UploadQueue::withUpload("", report(origin_, 150)),
                                              report(origin_, 130)));
    UploadQueue restarted(engine_);
    ASSERT_TRUE(runUntil([&] {
        restarted.poll();
        return restarted.waiting() == 0;
    }));
    EXPECT_EQ(store_->findPlayer("ann")->score, 49);  // 150 from 101, then a fall
}

TEST_F(UploadQueueTest, ARefusalIsAFinalAnswer) {
    queue_.enqueue(
        account::createUrl(baseUrl_, "getplayer-rank", {{"id", "ghost"}, {"score", "5"}}));
    ASSERT_TRUE(runUntil([&] { return queue_.waiting() == 0; }));
    EXPECT_EQ(linesStartingWith("WWW Error: HTTP/1.1 4").size(), 1u);  // another player's id
}

TEST_F(UploadQueueTest, AnEndedSessionIsRenewedOnceAndTheCallGoesAgain) {
    // A session with its renewal token, as a registration hands them out; then it ends.
    const backend::IssuedGrant grant = sessions_->grant("ann", serverNow());
    credentials_.set(engine::Credentials::sessionTokenKey, grant.session.token);
    credentials_.set(engine::Credentials::renewalTokenKey, grant.renewal.token);
    advanceServerClock(kSessionSeconds);
    queue_.enqueue(report(origin_, 150));
    ASSERT_TRUE(runUntil([&] { return queue_.waiting() == 0 && !queue_.sending(); }));
    EXPECT_EQ(store_->findPlayer("ann")->score, 49);
    EXPECT_EQ(linesStartingWith("WWW Error: HTTP/1.1 401").size(), 1u);
    // The renewal's session and renewal token are kept for the next calls.
    const std::string session = credentials_.get(engine::Credentials::sessionTokenKey);
    EXPECT_EQ(sessions_->playerOf(session, serverNow()), "ann");
    EXPECT_NE(credentials_.get(engine::Credentials::renewalTokenKey), grant.renewal.token);
}

TEST_F(UploadQueueTest, ASecondRefusalIsFinal) {
    struct Case {
        const char* what;
        bool renewalValid;
        std::string url;
        size_t refusals;  // the call's, then the renewal's or the call's again
    };
    const Case cases[] = {
        {"the renewal is refused", false, report(origin_, 150), 2},
        {"the renewed call is refused", true,
         account::createUrl(baseUrl_, "getplayer-rank", {{"id", "ghost"}, {"score", "5"}}), 2},
    };
    advanceServerClock(kSessionSeconds);  // SetUp's session has ended
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(logMutex_);
            log_.clear();
        }
        credentials_.set(
            engine::Credentials::renewalTokenKey,
            c.renewalValid ? sessions_->grant("ann", serverNow()).renewal.token : "used-up");
        queue_.enqueue(c.url);
        ASSERT_TRUE(runUntil([&] { return queue_.waiting() == 0 && !queue_.sending(); }));
        EXPECT_EQ(linesStartingWith("WWW Error: HTTP/1.1 401").size(), c.refusals);
        EXPECT_EQ(store_->findPlayer("ann")->score, 0);
    }
}

}  // namespace
}  // namespace client::testing
