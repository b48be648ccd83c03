// The resume log keeps a room's latest frames as bytes side by side; what comes back out must
// be exactly what went in, frame by frame, whatever their lengths and however many fell out.
#include "services/rooms/room_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rooms {
namespace {

std::vector<std::string> texts(const FrameLog::Missed& missed) {
    std::vector<std::string> out;
    for (const Frame& frame : missed.frames) out.push_back(*frame);
    return out;
}

// Frames 1..5 of different lengths, the 2nd and 4th about actor 2, the 5th about actor 1, none
// about actor 3; the log keeps three.
FrameLog fiveFramesKeepingThree() {
    FrameLog log;
    const std::string frames[] = {"a", std::string(40, 'b'), "", "dd", std::string(700, 'e')};
    const int about[] = {0, 2, 0, 2, 1};
    for (int i = 0; i < 5; ++i) log.append(std::uint64_t(i + 1), about[i], frames[i], 3);
    return log;
}

TEST(FrameLog, GivesBackTheKeptFramesAfterASeqForAnActor) {
    FrameLog log = fiveFramesKeepingThree();
    const std::string e(700, 'e');
    struct Case {
        std::uint64_t seen;
        int actor;
        std::vector<std::string> frames;
        std::uint64_t lastSeq;
    } cases[] = {
        {0, 3, {"", "dd", e}, 5},  // the oldest two fell out
        {2, 3, {"", "dd", e}, 5},
        {3, 3, {"dd", e}, 5},
        {3, 2, {e}, 5},  // a frame about the actor is never its own
        {4, 1, {}, 0},   // nor is the last one about actor 1
        {5, 3, {}, 0},
    };
    for (const Case& c : cases) {
        FrameLog::Missed missed = log.after(c.seen, c.actor);
        EXPECT_EQ(texts(missed), c.frames) << "seen " << c.seen << ", actor " << c.actor;
        EXPECT_EQ(missed.lastSeq, c.lastSeq) << "seen " << c.seen << ", actor " << c.actor;
    }
}

TEST(FrameLog, KnowsWhetherEverythingAfterASeqIsStillKept) {
    FrameLog log = fiveFramesKeepingThree();
    EXPECT_FALSE(log.holdsEverythingAfter(0, 5));
    EXPECT_FALSE(log.holdsEverythingAfter(1, 5));  // frame 2 fell out
    EXPECT_TRUE(log.holdsEverythingAfter(2, 5));
    EXPECT_TRUE(log.holdsEverythingAfter(5, 5));

    FrameLog empty;
    EXPECT_TRUE(empty.holdsEverythingAfter(0, 0));
    EXPECT_FALSE(empty.holdsEverythingAfter(0, 1));
}

TEST(FrameLog, ManyFramesThroughASmallLogLeaveTheLatestIntact) {
    FrameLog log;
    std::vector<std::string> sent;
    for (std::uint64_t seq = 1; seq <= 5000; ++seq) {
        sent.push_back(std::string(seq % 97, char('a' + seq % 26)) + std::to_string(seq));
        log.append(seq, 0, sent.back(), 64);
    }
    std::vector<std::string> latest(sent.end() - 64, sent.end());
    EXPECT_EQ(texts(log.after(0, 1)), latest);
    EXPECT_TRUE(log.holdsEverythingAfter(5000 - 64, 5000));
    EXPECT_FALSE(log.holdsEverythingAfter(5000 - 65, 5000));
}

}  // namespace
}  // namespace rooms
