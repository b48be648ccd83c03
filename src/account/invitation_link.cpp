/*
 * Writes the invitation link and reads it back; the two sides share nothing but the marker and the
 * rule that the last character is the level.
 */
#include "account/invitation_link.h"

#include "account/backend_api.h"
#include "common/text.h"

namespace account {

std::string invitationRoomName(uint64_t roomNumber) {
    return "room" + std::to_string(roomNumber);
}

std::string invitationLink(std::string_view webHost, std::string_view linkMarker,
                           std::string_view roomName, float level) {
    std::string link = "https://";
    link += webHost;
    link += "/?";
    link += linkMarker;
    link += roomName;
    link += common::formatNumber(level);
    return link;
}

std::optional<ReceivedInvitation> readInvitationLink(std::string_view address,
                                                     std::string_view linkMarker) {
    // A link without the marker is one piece: the address itself, which is no invitation.
    if (linkMarker.empty() || address.find(linkMarker) == std::string_view::npos)
        return std::nullopt;
    // Room 12 at level 3 travels as "room123" after the marker: the 3 is cut off as the level and
    // "room12" stays as the room. A payload under two characters could not hold both.
    auto payload = nonEmptyPieceAt(address, linkMarker, 1);
    if (!payload || payload->size() < 2) return std::nullopt;
    char digit = payload->back();
    if (digit < '0' || digit > '9') return std::nullopt;
    return ReceivedInvitation{std::string(payload->substr(0, payload->size() - 1)),
                              static_cast<float>(digit - '0')};
}

}  // namespace account
