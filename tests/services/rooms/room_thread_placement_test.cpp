// Where rooms live: the creator's thread fixes the room's thread, unless another thread is
// clearly less busy, so rooms spread over the threads whatever order their members came in.
#include "services/rooms/room_thread_placement.h"

#include <gtest/gtest.h>

namespace {

using rooms::RoomHandle;
using rooms::RoomThreadPlacement;

RoomHandle newRoom() {
    return std::make_shared<int>(0);
}

TEST(RoomThreadPlacement, TheFirstToAskFixesTheHomeOnItsOwnThreadUnlessAnotherIsClearlyFreer) {
    RoomThreadPlacement placement(2);
    placement.arrive(0);
    placement.arrive(1);
    RoomHandle even = newRoom();
    EXPECT_EQ(placement.threadFor(even, 0), 0);
    EXPECT_EQ(placement.threadFor(even, 1), 0);  // a joiner from elsewhere goes there

    placement.arrive(0);  // 2 against 1: not worth a move
    EXPECT_EQ(placement.threadFor(newRoom(), 0), 0);
    placement.arrive(0);  // 3 against 1
    RoomHandle busy = newRoom();
    EXPECT_EQ(placement.threadFor(busy, 0), 1);
    placement.depart(0);
    placement.depart(0);
    EXPECT_EQ(placement.threadFor(busy, 0), 1) << "a room's thread does not change once fixed";
}

// Connections are handed to the threads in turn; when every creator happens to arrive on
// one thread and every joiner on the other, the rooms must still end up on both.
TEST(RoomThreadPlacement, RoomsSpreadWhenCreatorsAllArriveOnOneThread) {
    RoomThreadPlacement placement(2);
    std::vector<RoomHandle> rooms;
    int onThread[2] = {0, 0};
    for (int i = 0; i < 100; ++i) {
        placement.arrive(0);  // the creator
        placement.arrive(1);  // the joiner
        rooms.push_back(newRoom());
        int home = placement.threadFor(rooms.back(), 0);
        if (home != 0) {  // the creator moves
            placement.depart(0);
            placement.arrive(home);
        }
        if (placement.threadFor(rooms.back(), 1) != 1) {  // so does the joiner
            placement.depart(1);
            placement.arrive(home);
        }
        ++onThread[home];
    }
    EXPECT_NEAR(onThread[0], 50, 1);
    EXPECT_NEAR(placement.connectionsOn(0), placement.connectionsOn(1), 2);
}

}  // namespace
