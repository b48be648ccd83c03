// kuzo in a web page. The page (/play, served by kuzo-backend) may carry an invitation:
// /play?room=room<number>&level=<digit>. A page the sign-in provider sent back opens on the
// sign-in screen, which finishes that sign-in; its invitation waits until the player leaves
// that screen, signed in or not. The page's settings come from kuzo.toml beside it, which
// the operator writes (the room service's address, the api key, the sign-in providers, ...);
// the players API and the dictionary are the page's own server unless it names others. The
// player's store lives in the browser's IndexedDB.
#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "account/invitation_link.h"
#include "frontend/game_client.h"
#include "match/room_connection.h"
#include "platform/browser_loop.h"
#include "platform/browser_storage.h"
#include "platform/client_config.h"
#include "platform/clipboard_sdl.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/room_service.h"
#include "platform/settings_store.h"
#include "platform/sign_in.h"
#include "platform/sound_sdl.h"
#include "platform/web_client_fetch.h"
#include "platform/window.h"
#include "web_state.h"

namespace {

constexpr const char* dataDir = "/kuzo-data";
constexpr const char* configPath = "/kuzo.toml";

// Texts of the page, asked of the browser; the caller frees them.
// clang-format off
EM_JS(char*, kuzo_js_query, (const char* name), {
    var value = new URLSearchParams(location.search).get(UTF8ToString(name));
    return stringToNewUTF8(value === null ? "" : value);
});
EM_JS(char*, kuzo_js_origin, (), { return stringToNewUTF8(location.origin); });
EM_JS(char*, kuzo_js_host, (), { return stringToNewUTF8(location.hostname); });
EM_JS(int, kuzo_js_secure, (), { return location.protocol === "https:" ? 1 : 0; });
EM_JS(void, kuzo_js_started, (), {
    if (typeof Module.kuzoStarted === "function") Module.kuzoStarted();
});
// clang-format on

std::string taken(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

struct Page {
    engine::ClientConfig config;
    std::unique_ptr<engine::FetchWebClient> web;
    std::unique_ptr<engine::RoomService> rooms;
    std::unique_ptr<engine::SdlSound> sound;
    engine::SdlClipboard clipboard;
    std::unique_ptr<frontend::GameClient> client;
    std::unique_ptr<engine::Window> window;
    std::unique_ptr<engine::Renderer> renderer;
};
Page page;

// The invitation of the page's address, as the game's own link: nothing when the page
// carries none, or one that is not a room name and a level digit.
std::string invitationOfPage(const engine::ClientConfig& config) {
    const std::string room = taken(kuzo_js_query("room"));
    const std::string level = taken(kuzo_js_query("level"));
    if (room.empty() && level.empty()) return {};
    bool roomOk = room.size() > 4 && room.size() <= 8 && room.starts_with("room") &&
                  room.find_first_not_of("0123456789", 4) == std::string::npos;
    bool levelOk = level.size() == 1 && level[0] >= '0' && level[0] <= '9';
    if (!roomOk || !levelOk) {
        engine::logWarn("the page's invitation is not a room and a level; opening the game");
        return {};
    }
    return account::invitationLink(config.webHost, config.linkMarker, room,
                                   static_cast<float>(level[0] - '0'));
}

// Addresses left at their desktop defaults point at the page's own server.
void pointAtThePage(engine::ClientConfig& config) {
    const engine::ClientConfig defaults;
    const std::string origin = taken(kuzo_js_origin());
    if (config.backendBaseUrl == defaults.backendBaseUrl) config.backendBaseUrl = origin;
    if (config.dictionaryUrl == defaults.dictionaryUrl) config.dictionaryUrl = origin;
    if (config.roomsUrl == defaults.roomsUrl)
        config.roomsUrl =
            std::string(kuzo_js_secure() ? "wss://" : "ws://") + taken(kuzo_js_host()) + ":8470";
}

// A link takes the player off the sign-in screen (to the start-up screen, which opens its
// match): it waits until the sign-in has ended there and the player has gone on.
void deliverOnceSignInIsOver(std::string link) {
    frontend::GameClient* client = page.client.get();
    client->engine().addPoller([client, link = std::move(link)]() mutable {
        const std::string& scene = client->engine().sceneName();
        if (link.empty() || scene.empty() || scene == "loginPage") return;
        client->deliverLink(link);
        link.clear();
    });
}

void startGame() {
    pointAtThePage(page.config);
    frontend::GameClientOptions options;
    options.config = page.config;
    options.dataDir = dataDir;
    page.web = std::make_unique<engine::FetchWebClient>();
    options.web = page.web.get();
    page.rooms = card::kuzo::quelmar::makeRoomService(options.config);
    options.rooms = page.rooms.get();
    page.sound = engine::SdlSound::open();
    options.sound = page.sound.get();
    options.clipboard = &page.clipboard;
    page.client = std::make_unique<frontend::GameClient>(options);
    web_state::watch(*page.client, page.rooms.get());

    page.window = engine::Window::open({.title = page.config.windowTitle,
                                        .width = page.config.windowWidth,
                                        .height = page.config.windowHeight});
    if (!page.window) return engine::logError("the page cannot draw (no canvas)");
    page.renderer = engine::Renderer::createForWindow(page.window->sdlWindow());
    if (!page.renderer) return engine::logError("the page cannot draw (no renderer)");

    // The sign-in service has read the address already: a provider's answer is gone from
    // it, and what the page was opened with is back.
    const auto* signIn = page.client->engine().service<engine::SignInService>();
    const bool resuming = signIn && !signIn->resumingProvider().empty();
    page.client->open(resuming ? "loginPage" : "");
    if (std::string link = invitationOfPage(page.config); !link.empty()) {
        engine::logInfo("the page carries an invitation: " + link);
        if (resuming)
            deliverOnceSignInIsOver(link);
        else
            page.client->deliverLink(link);
    }
    kuzo_js_started();
    engine::runInBrowser(page.client->engine(), *page.window, *page.renderer);
}

void readConfig(const std::string& text) {
    if (!text.empty()) {
        std::ofstream(configPath, std::ios::binary) << text;
        common::SettingSources sources;
        sources.configFile = configPath;
        if (auto error = engine::clientSettings().load(page.config, sources)) {
            engine::logError("kuzo.toml: " + *error + "; the page runs with the defaults");
            page.config = engine::ClientConfig{};
        }
    }
    startGame();
}

// kuzo.toml beside the page; the page starts with the defaults when there is none.
void fetchConfig() {
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::snprintf(attr.requestMethod, sizeof attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = 5000;
    attr.onsuccess = [](emscripten_fetch_t* fetch) {
        std::string text = fetch->status == 200 && fetch->data
                               ? std::string(fetch->data, static_cast<size_t>(fetch->numBytes))
                               : "";
        emscripten_fetch_close(fetch);
        readConfig(text);
    };
    attr.onerror = [](emscripten_fetch_t* fetch) {
        engine::logInfo("no kuzo.toml beside the page (" + std::to_string(fetch->status) +
                        "); the page runs with the defaults");
        emscripten_fetch_close(fetch);
        readConfig("");
    };
    emscripten_fetch(&attr, "kuzo.toml");
}

}  // namespace

int main() {
    engine::browser_storage::mountPersistent(dataDir, [] { fetchConfig(); });
    // The page lives on after main: the storage, the settings and the frames are the
    // browser's events.
    emscripten_exit_with_live_runtime();
}
