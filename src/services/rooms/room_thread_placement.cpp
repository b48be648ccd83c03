#include "services/rooms/room_thread_placement.h"

#include <algorithm>

namespace rooms {

RoomThreadPlacement::RoomThreadPlacement(int threads)
    : residents_(std::size_t(std::max(threads, 1))) {}

void RoomThreadPlacement::arrive(int thread) {
    residents_.at(std::size_t(thread)).fetch_add(1, std::memory_order_relaxed);
}

void RoomThreadPlacement::depart(int thread) {
    residents_.at(std::size_t(thread)).fetch_sub(1, std::memory_order_relaxed);
}

int RoomThreadPlacement::connectionsOn(int thread) const {
    return residents_.at(std::size_t(thread)).load(std::memory_order_relaxed);
}

int RoomThreadPlacement::leastBusy(int mine) const {
    int best = mine;
    for (int thread = 0; thread < int(residents_.size()); ++thread) {
        if (connectionsOn(thread) < connectionsOn(best)) best = thread;
    }
    // A move costs a little; a difference of one connection is not worth it.
    return connectionsOn(best) + 1 < connectionsOn(mine) ? best : mine;
}

int RoomThreadPlacement::threadFor(const RoomHandle& room, int mine) {
    std::lock_guard lock(mutex_);
    Placed& placed = placed_[room.get()];
    if (placed.thread < 0 || placed.room.expired()) placed = {room, leastBusy(mine)};
    int found = placed.thread;
    if (placed_.size() >= purgeAt_) purgeEnded();
    return found;
}

void RoomThreadPlacement::purgeEnded() {
    std::erase_if(placed_, [](const auto& entry) { return entry.second.room.expired(); });
    // Twice the live rooms: the purge costs a constant share of the joins.
    purgeAt_ = std::max<std::size_t>(1024, placed_.size() * 2);
}

}  // namespace rooms
