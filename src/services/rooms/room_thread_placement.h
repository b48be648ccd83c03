// Which server thread each room lives on. The room's members move to it, so that a call
// between them never crosses threads; the thread is chosen when the room is made, as the
// one with the fewest connections, so that rooms spread over the threads whatever the order
// in which their members arrived. Thread-safe; threads are numbered 0..count-1.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "services/rooms/lobby.h"

namespace rooms {

class RoomThreadPlacement {
  public:
    explicit RoomThreadPlacement(int threads);

    // A connection starts or stops living on a thread.
    void arrive(int thread);
    void depart(int thread);

    // The room's thread. The first to ask (the room's creator) fixes it: its own thread,
    // unless another has at least two connections fewer.
    int threadFor(const RoomHandle& room, int mine);

    int connectionsOn(int thread) const;

  private:
    struct Placed {
        std::weak_ptr<void> room;  // keeps the room's storage, so its address is not reused
        int thread = -1;
    };
    int leastBusy(int mine) const;
    void purgeEnded();

    std::vector<std::atomic<int>> residents_;
    std::mutex mutex_;
    std::unordered_map<const void*, Placed> placed_;
    std::size_t purgeAt_ = 1024;
};

}  // namespace rooms
