// kuzo: the game client. A desktop window standing in for the phone, or --headless.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>
#include <thread>

#include "common/settings_command_line.h"
#include "frontend/computer_matches.h"
#include "frontend/game_client.h"
#include "frontend/local_play.h"
#include "match/computer_offer.h"
#include "match/room_connection.h"
#include "platform/client_config.h"
#include "platform/clipboard_sdl.h"
#include "platform/link_handoff.h"
#include "platform/link_resolve.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/sound_sdl.h"
#include "platform/web_client_curl.h"
#include "platform/window.h"

namespace {

std::atomic<bool> stopRequested{false};
void onSignal(int) {
    stopRequested = true;
}

struct Options {
    bool headless = false;
    std::string scene;
    std::optional<uint64_t> seed;
    std::string screenshot;
    double after = 1.0;
    std::string logLevel;
    bool localOpponent = false;
    std::string link;
    bool realtime = false;
};

// Runs frames at the wall clock's pace (networked play needs real time to pass), about 60
// a second, until `seconds` of wall time have passed or the game quits.
void runPaced(frontend::GameClient& client, double seconds) {
    using clock = std::chrono::steady_clock;
    const auto step = std::chrono::microseconds(16667);
    auto start = clock::now(), last = start;
    while (std::chrono::duration<double>(last - start).count() < seconds &&
           !client.engine().quitRequested()) {
        std::this_thread::sleep_until(last + step);
        auto now = clock::now();
        client.engine().frame(std::chrono::duration<double>(now - last).count());
        last = now;
    }
}

int takeScreenshot(frontend::GameClient& client, const Options& o) {
    auto renderer = engine::Renderer::createOffscreen(1280, 720);
    if (!renderer) {
        engine::logError("cannot create the offscreen renderer");
        return 1;
    }
    if (o.realtime) {
        runPaced(client, o.after);
    } else {
        client.engine().runFor(o.after);
    }
    renderer->draw(client.engine().scene()->root(), client.engine().input().camera);
    if (!renderer->savePng(o.screenshot)) {
        engine::logError("cannot write the screenshot " + o.screenshot);
        return 1;
    }
    engine::logInfo("screenshot written to " + o.screenshot);
    return 0;
}

// The link of the command line as the game reads it: a short link is asked for the long
// one it stands for. nullopt (with a message) for a text that is no link.
std::optional<std::string> takeLink(const std::string& given, const std::string& marker) {
    if (!engine::isLinkText(given)) {
        std::fprintf(stderr, "the link given is not a link\n");
        return std::nullopt;
    }
    bool web = given.rfind("https://", 0) == 0 || given.rfind("http://", 0) == 0;
    if (!web || given.find(marker) != std::string::npos) return given;
    if (auto longLink = engine::resolveShortLink(given)) return *longLink;
    engine::logWarn("the short link leads nowhere; opening it as it is");
    return given;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kuzo: the two-player word card game"};
    Options o;
    app.add_flag("--headless", o.headless, "run without a window");
    app.add_option("--scene", o.scene, "open this scene first");
    app.add_option("--seed", o.seed, "seed of the random source (replays a deal)");
    app.add_option("--screenshot", o.screenshot,
                   "save the frame as a PNG after --after seconds and exit");
    app.add_option("--after", o.after, "seconds of game time before the screenshot")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--log-level", o.logLevel, "debug, info, warn or error");
    app.add_flag("--realtime", o.realtime,
                 "with --screenshot: let --after pass at the wall clock's pace (networked play)");
    app.add_option("link", o.link,
                   "an invitation link to open: its https:// or kuzo: form, or its short link; "
                   "handed to the game already running for this data directory, if any");
    app.add_flag(
        "--local-opponent", o.localOpponent,
        "play offline, against the computer only (no room service); with --scene mainGame the "
        "match starts at once");
    frontend::GameClientOptions options;
    if (auto status =
            common::parseCommandLine(app, engine::clientSettings(), argc, argv, options.config)) {
        return *status;
    }

    if (!o.logLevel.empty()) {
        engine::LogLevel level;
        if (!engine::parseLogLevel(o.logLevel, level)) {
            std::fprintf(stderr, "unknown log level '%s'\n", o.logLevel.c_str());
            return 2;
        }
        engine::setLogLevel(level);
    }

    options.dataDir = !options.config.dataDir.empty()
                          ? std::filesystem::path(options.config.dataDir)
                          : engine::SettingsStore::defaultDataDir();
    options.seed = o.seed;
    std::string link;
    if (!o.link.empty()) {
        auto taken = takeLink(o.link, options.config.linkMarker);
        if (!taken) return 2;
        link = *taken;
    }
    // One game per player: a link for a game already running goes to it.
    const std::filesystem::path linkSocket = engine::linkSocketPath(options.dataDir);
    if (!link.empty() && o.screenshot.empty() && engine::handOverLink(linkSocket, link)) {
        engine::logInfo("the link went to the game already running");
        return 0;
    }
    engine::CurlWebClient web;
    options.web = &web;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // Networked play needs the room service; a computer opponent plays in the process.
    std::unique_ptr<engine::RoomService> rooms;
    if (!o.localOpponent) {
        rooms = card::kuzo::quelmar::makeRoomService(options.config);
        options.rooms = rooms.get();
    }
    // Sound plays in a window; headless runs and screenshots stay silent.
    std::unique_ptr<engine::SdlSound> sound;
    if (!o.headless && o.screenshot.empty()) sound = engine::SdlSound::open();
    options.sound = sound.get();
    // The share dialog's Copy reaches the desktop's clipboard when there is a window.
    engine::SdlClipboard clipboard;
    if (!o.headless && o.screenshot.empty()) options.clipboard = &clipboard;
    frontend::GameClient client(options);
    // A match against the computer is one control away on the level screen, and offered
    // by the match screen when no one comes; asked for the match scene directly with
    // --local-opponent, it starts at once.
    frontend::ComputerMatches computer(client, options, o.seed);
    frontend::LocalPlay localPlay{[&computer] { computer.start(); }};
    card::kuzo::quelmar::ComputerOffer offer{[&computer] { computer.start(); }};
    client.engine().provide<frontend::LocalPlay>(&localPlay);
    client.engine().provide<card::kuzo::quelmar::ComputerOffer>(&offer);
    // A signal only sets a flag; the frame loop turns it into a clean quit.
    client.engine().addPoller([&client] {
        if (stopRequested) client.engine().quit();
    });
    // Links from later starts, from the listener's thread; none for a screenshot.
    std::optional<engine::LinkListener> links;
    if (o.screenshot.empty() && !linkSocket.empty())
        links.emplace(linkSocket, [&client](std::string address) { client.deliverLink(address); });
    client.open(o.scene);
    if (!link.empty()) client.deliverLink(link);
    if (o.localOpponent && o.scene == "mainGame") computer.start();

    if (!o.screenshot.empty()) return takeScreenshot(client, o);
    // Headless play in real time, until the game quits or a signal arrives.
    if (o.headless) {
        runPaced(client, std::numeric_limits<double>::infinity());
        return 0;
    }

    const engine::ClientConfig& config = options.config;
    auto window = engine::Window::open({.title = config.windowTitle,
                                        .x = config.windowX,
                                        .y = config.windowY,
                                        .width = config.windowWidth,
                                        .height = config.windowHeight});
    if (!window) {
        engine::logError("cannot open a window; use --headless on a machine without a display");
        return 1;
    }
    auto renderer = engine::Renderer::createForWindow(window->sdlWindow());
    if (!renderer) return 1;
    // Two windows on one desk tell their players apart by the name in the title.
    auto title = [&client, base = config.windowTitle] {
        const std::string name = client.settings().getText("displayName");
        return name.empty() ? base : base + " \u2014 " + name;
    };
    return engine::runWindowed(client.engine(), *window, *renderer, title);
}
