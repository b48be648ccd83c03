/*
 * Publishes the running game's state to the page's script as C strings. The exported functions
 * read through two pointers that watch() sets; before that call they answer "{}" or "". They all
 * build their reply in one shared string and return a pointer into it, so a caller must copy the
 * text before asking the next question. Positions go from world units to canvas pixels in C++ and
 * from there to page pixels in JavaScript.
 */
#include "web_state.h"

#include <emscripten.h>

#include <string>

#include "frontend/game_client.h"
#include "match/main_game_scene.h"
#include "platform/browser_loop.h"
#include "platform/components.h"
#include "platform/game_object.h"
#include "platform/room_service.h"
#include "table/main_game.h"

namespace {

// Borrowed, not owned: the client must stay alive as long as the exported functions may be called.
frontend::GameClient* watched = nullptr;
const engine::RoomService* watchedRooms = nullptr;
std::string answer;

// Makes a JSON string: a"b becomes "a\"b". Control characters are dropped, because JSON does not
// allow them raw. The cast to unsigned char keeps UTF-8 text whole, since its bytes from 0x80 up
// would be negative in a signed char and fail the comparison.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

// clang-format off
EM_JS(void, kuzo_js_css_point, (float x, float y, float* out), {
    var canvas = Module.canvas;
    var box = canvas.getBoundingClientRect();
    HEAPF32[out >> 2] = box.left + x * box.width / canvas.width;
    HEAPF32[(out >> 2) + 1] = box.top + y * box.height / canvas.height;
});
// clang-format on

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* kuzo_state() {
    if (!watched) return "{}";
    engine::Engine& engine = watched->engine();
    // There may be no scene yet, or one without a table; the hand is then 0 and inPlay false.
    const card::kuzo::quelmar::mainGame* table =
        engine.scene() ? card::kuzo::quelmar::findTable(*engine.scene()) : nullptr;
    const int hand = table ? static_cast<int>(table->playerCardNum) : 0;
    const engine::BrowserFrameCost cost = engine::lastBrowserFrameCost();
    answer = "{\"scene\":" + quoted(engine.sceneName()) +
             ",\"inRoom\":" + (watchedRooms && watchedRooms->inRoom() ? "true" : "false") +
             ",\"players\":" + std::to_string(watchedRooms ? watchedRooms->playerCount() : 0) +
             ",\"role\":" + quoted(watched->settings().getText("playerName")) +
             ",\"turn\":" + quoted(watched->settings().getText("currentPlayer")) +
             ",\"hand\":" + std::to_string(hand) +
             ",\"inPlay\":" + (table && table->turnSecondsLeft() >= 0 ? "true" : "false") +
             ",\"account\":" + quoted(watched->settings().getText("fb_id")) +
             ",\"updateMs\":" + std::to_string(cost.updateMs) +
             ",\"drawMs\":" + std::to_string(cost.drawMs) + "}";
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* kuzo_text(const char* name) {
    answer.clear();
    if (!watched || !name || !watched->engine().scene()) return "";
    engine::GameObject* object = watched->engine().scene()->findDeep(name);
    if (!object || !object->activeInHierarchy()) return "";
    if (auto* label = object->get<engine::TextLabel>()) answer = label->text;
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* kuzo_where(const char* path) {
    answer.clear();
    if (!watched || !path || !watched->engine().scene()) return "";
    engine::Engine& engine = watched->engine();
    // The first piece is found anywhere in the scene, the rest below it.
    const std::string whole = path;
    const size_t slash = whole.find('/');
    // With no slash, substr(0, npos) is the whole path. "Board/Tile/Letter" looks for Board at any
    // depth, then for Tile/Letter from there.
    engine::GameObject* object = engine.scene()->findDeep(whole.substr(0, slash));
    if (object && slash != std::string::npos) object = object->find(whole.substr(slash + 1));
    if (!object || !object->activeInHierarchy()) return "";
    engine::Vec3 world = object->worldPosition();
    engine::Vec2 pixels = engine.input().camera.worldToScreen({world.x, world.y});
    float css[2] = {0, 0};
    // Scales for a canvas shown at another size than its own: x 400 on a canvas 1600 wide, shown
    // 800 wide at left 10, gives 10 + 400 * 800 / 1600 = 210.
    kuzo_js_css_point(pixels.x, pixels.y, css);
    answer = std::to_string(css[0]) + " " + std::to_string(css[1]);
    return answer.c_str();
}
}

namespace web_state {

// A null rooms is allowed: the state then says not in a room, with 0 players.
void watch(frontend::GameClient& client, const engine::RoomService* rooms) {
    watched = &client;
    watchedRooms = rooms;
}

}  // namespace web_state
