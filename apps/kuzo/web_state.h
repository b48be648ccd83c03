// What the page shows, for whoever looks at it from outside (the browser test): the scene,
// the room, the player's role and turn, the hand, and where an object is on the page.
// Read only: nothing here changes the game.
//   kuzo_state()      JSON: {"scene", "inRoom", "players", "role", "turn", "hand", "inPlay",
//                     "account", "updateMs", "drawMs"} (hand: the cards in the own hand;
//                     inPlay: a turn is running; account: the stored account identifier, ""
//                     for a guest; the last frame's cost, browser_loop.h)
//   kuzo_text(name)   the text of the label NAME, "" when there is none or it is hidden
//   kuzo_where(path)  "x y" in the page's CSS pixels of the object NAME or NAME/CHILD/...
//                     (or "" when there is none, or it is hidden)
#pragma once

namespace engine {
class RoomService;
}
namespace frontend {
class GameClient;
}

namespace web_state {

void watch(frontend::GameClient& client, const engine::RoomService* rooms);

}  // namespace web_state
