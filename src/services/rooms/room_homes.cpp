#include "services/rooms/room_homes.h"

#include <algorithm>

namespace rooms {

RoomHomes::RoomHomes(int threads) : residents_(std::size_t(std::max(threads, 1))) {}

void RoomHomes::arrive(int thread) {
    residents_.at(std::size_t(thread)).fetch_add(1, std::memory_order_relaxed);
}

void RoomHomes::depart(int thread) {
    residents_.at(std::size_t(thread)).fetch_sub(1, std::memory_order_relaxed);
}

int RoomHomes::residents(int thread) const {
    return residents_.at(std::size_t(thread)).load(std::memory_order_relaxed);
}

int RoomHomes::leastBusy(int mine) const {
    int best = mine;
    for (int thread = 0; thread < int(residents_.size()); ++thread) {
        if (residents(thread) < residents(best)) best = thread;
    }
    // A move costs a little; a difference of one connection is not worth it.
    return residents(best) + 1 < residents(mine) ? best : mine;
}

int RoomHomes::homeOf(const RoomHandle& room, int mine) {
    std::lock_guard lock(mutex_);
    Home& home = homes_[room.get()];
    if (home.thread < 0 || home.room.expired()) home = {room, leastBusy(mine)};
    int found = home.thread;
    if (homes_.size() >= purgeAt_) purgeEnded();
    return found;
}

void RoomHomes::purgeEnded() {
    std::erase_if(homes_, [](const auto& entry) { return entry.second.room.expired(); });
    // Twice the live rooms: the purge costs a constant share of the joins.
    purgeAt_ = std::max<std::size_t>(1024, homes_.size() * 2);
}

}  // namespace rooms
