// The invitation link, one format for the inviter who writes it and the receiver who reads
// it: "https://" + web host + "/?" + link marker + room name + one level digit, where the
// room name is "room" followed by the room number in decimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace account {

std::string invitationRoomName(uint64_t roomNumber);

// The deep link of an invitation; the level is written without decimals (its last digit
// is what the receiver reads).
std::string invitationLink(std::string_view webHost, std::string_view linkMarker,
                           std::string_view roomName, float level);

struct ReceivedInvitation {
    std::string room;
    float level = 0;
};

// Reads a received link: the first non-empty piece after the marker, its last character
// the level, the rest the room. nullopt when the link has no marker, or the payload does
// not end in a digit or has nothing before it.
std::optional<ReceivedInvitation> readInvitationLink(std::string_view address,
                                                     std::string_view linkMarker);

}  // namespace account
