// Where rooms live: the creator's thread fixes the room's home, unless another thread is
// clearly less busy, so rooms spread over the threads whatever order their members came in.
#include "services/rooms/room_homes.h"

#include <gtest/gtest.h>

namespace {

using rooms::RoomHandle;
using rooms::RoomHomes;

RoomHandle newRoom() {
    return std::make_shared<int>(0);
}

TEST(RoomHomes, TheFirstToAskFixesTheHomeOnItsOwnThreadUnlessAnotherIsClearlyFreer) {
    RoomHomes homes(2);
    homes.arrive(0);
    homes.arrive(1);
    RoomHandle even = newRoom();
    EXPECT_EQ(homes.homeOf(even, 0), 0);
    EXPECT_EQ(homes.homeOf(even, 1), 0);  // a joiner from elsewhere goes there

    homes.arrive(0);  // 2 against 1: not worth a move
    EXPECT_EQ(homes.homeOf(newRoom(), 0), 0);
    homes.arrive(0);  // 3 against 1
    RoomHandle busy = newRoom();
    EXPECT_EQ(homes.homeOf(busy, 0), 1);
    homes.depart(0);
    homes.depart(0);
    EXPECT_EQ(homes.homeOf(busy, 0), 1) << "a home does not change once fixed";
}

// Connections are handed to the threads in turn; when every creator happens to arrive on
// one thread and every joiner on the other, the rooms must still end up on both.
TEST(RoomHomes, RoomsSpreadWhenCreatorsAllArriveOnOneThread) {
    RoomHomes homes(2);
    std::vector<RoomHandle> rooms;
    int onThread[2] = {0, 0};
    for (int i = 0; i < 100; ++i) {
        homes.arrive(0);  // the creator
        homes.arrive(1);  // the joiner
        rooms.push_back(newRoom());
        int home = homes.homeOf(rooms.back(), 0);
        if (home != 0) {  // the creator moves
            homes.depart(0);
            homes.arrive(home);
        }
        if (homes.homeOf(rooms.back(), 1) != 1) {  // so does the joiner
            homes.depart(1);
            homes.arrive(home);
        }
        ++onThread[home];
    }
    EXPECT_NEAR(onThread[0], 50, 1);
    EXPECT_NEAR(homes.residents(0), homes.residents(1), 2);
}

}  // namespace
