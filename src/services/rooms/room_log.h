// The latest frames of one room, for members who come back after a dropped connection.
// The frames' bytes are kept side by side instead of one shared string each: a full log in
// every room is most of a loaded server's memory, and it is read only when someone resumes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rooms {

// One server frame's text, shared by every connection it goes to.
using Frame = std::shared_ptr<const std::string>;

class FrameLog {
  public:
    // Keeps the frame of sequence number `seq`, the one after the last kept; the oldest go
    // while more than `keep` are kept. `about`: the actor the frame tells the others of (it
    // never gets the frame), or 0.
    void append(std::uint64_t seq, int about, std::string_view frame, std::size_t keep);

    // Whether every frame after `seen` is still kept, given the room's last number.
    bool holdsEverythingAfter(std::uint64_t seen, std::uint64_t lastSeq) const;

    struct Missed {
        std::vector<Frame> frames;  // in order, each a new frame
        std::uint64_t lastSeq = 0;  // the number of the last of them, 0 when none
    };
    // The kept frames after `seen` that are meant for `actor`.
    Missed after(std::uint64_t seen, int actor) const;

  private:
    struct Entry {
        std::uint32_t bytes;
        int about;
    };

    void dropOldest();

    std::uint64_t firstSeq_ = 0;  // the number of entries_.front()
    std::deque<Entry> entries_;
    std::deque<char> bytes_;  // the entries' frames, one after the other
};

}  // namespace rooms
