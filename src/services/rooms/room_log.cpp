/*
 * Keeps a room's recent frames as one run of bytes beside a queue of lengths, so a frame's number
 * and position both follow from its place in the queue. Appending and dropping must therefore
 * change bytes and entries together, and a read adds up lengths from the front.
 */
#include "services/rooms/room_log.h"

#include <cassert>
#include <string>

namespace rooms {

void FrameLog::append(std::uint64_t seq, int about, std::string_view frame, std::size_t keep) {
    assert((entries_.empty() || seq == firstSeq_ + entries_.size()) &&
           "a room's frames are logged in order, each once");
    if (entries_.empty()) firstSeq_ = seq;
    entries_.push_back({static_cast<std::uint32_t>(frame.size()), about});
    bytes_.insert(bytes_.end(), frame.begin(), frame.end());
    while (entries_.size() > keep) dropOldest();
}

void FrameLog::dropOldest() {
    bytes_.erase(bytes_.begin(), bytes_.begin() + entries_.front().bytes);
    entries_.pop_front();
    ++firstSeq_;
}

bool FrameLog::holdsEverythingAfter(std::uint64_t seen, std::uint64_t lastSeq) const {
    // With frames 5 to 9 kept, `seen` 4 passes (5 <= 4 + 1) and `seen` 3 does not.
    return seen >= lastSeq || (!entries_.empty() && firstSeq_ <= seen + 1);
}

FrameLog::Missed FrameLog::after(std::uint64_t seen, int actor) const {
    Missed missed;
    auto at = bytes_.begin();
    std::uint64_t seq = firstSeq_;
    for (const Entry& entry : entries_) {
        auto end = at + entry.bytes;
        if (seq > seen && entry.about != actor) {
            missed.frames.push_back(std::make_shared<const std::string>(at, end));
            missed.lastSeq = seq;
        }
        at = end;
        ++seq;
    }
    return missed;
}

}  // namespace rooms
