// The fast path of the most frequent client frame; see compact_call.cpp. Inside the protocol
// only: the server reads frames through parseClientFrame.
#pragma once

#include <optional>
#include <string_view>

#include "services/rooms/protocol.h"

namespace rooms {

// The call in a frame of the compact form (no whitespace, no escapes, printable ASCII, within
// the limits), or nullopt: the general parser then decides.
std::optional<CallRequest> scanCompactCall(std::string_view frame, const Limits& limits);

}  // namespace rooms
