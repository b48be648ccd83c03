// The frames of the room protocol as the client reads and writes them (docs/rooms-protocol.md):
// a server frame becomes the event it stands for, a request becomes its JSON text. Pure
// functions; the transport (room_client_ws.cpp) only moves their text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/room_events.h"
#include "platform/room_service.h"

namespace engine::room_frames {

// The event a server frame stands for; nullopt for frames that carry no event (pong, errors
// of calls) and for anything unreadable.
std::optional<RoomEvent> eventOfFrame(std::string_view text);
// Whether the frame is the server's notice that it is shutting down.
bool isShutdownFrame(std::string_view text);

// The requests, as text frames; text that is not UTF-8 is replaced, never thrown on.
std::string helloFrame(const std::string& version, const std::string& nickname);
std::string joinLobbyFrame();
std::string joinRandomFrame(const RoomProperties& expected, int maxPlayers,
                            const std::string& nickname);
std::string joinRandomOrCreateFrame(const RoomProperties& expected, const RoomOptions& options,
                                    const std::string& nickname);
std::string joinFrame(const std::string& name, const std::string& nickname);
std::string createFrame(const std::string& name, const RoomOptions& options,
                        const std::string& nickname);
std::string leaveFrame();
std::string callFrame(const std::string& name, const std::vector<std::string>& args);
std::string pingFrame();
// Takes back the place of `token` after a dropped connection, from the frame after `seq`.
std::string resumeFrame(const std::string& token, std::uint64_t seq);

}  // namespace engine::room_frames
