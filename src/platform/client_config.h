// The client's settings that an operator or a player provides: service addresses, the api
// key, ad identifiers, link hosts. Each field's initial value is its default; the table in
// client_config.cpp declares its file key, KUZO_* variable and flag. Defaults < TOML file <
// environment < command line. The api key is never logged or printed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"

namespace engine {

// An OpenID Connect provider the player can sign in with.
struct SignInProviderConfig {
    std::string name;      // "facebook" or "google": the sign-in screen's two controls
    std::string issuer;    // discovery at issuer + "/.well-known/openid-configuration"
    std::string clientId;  // this game's client at the provider (a public client, PKCE)
};

struct ClientConfig {
    std::string backendBaseUrl = "http://127.0.0.1:8480";  // players API host
    std::string dictionaryUrl = "http://127.0.0.1:8480";   // dictionary service host
    std::string apiKey;                                    // KUZO_API_KEY
    std::string roomsUrl = "ws://127.0.0.1:8470";          // room service, ws:// or wss://
    std::string roomsCaFile;  // PEM authorities trusted for wss:// beside the system's
    std::string gameVersion = "1";
    std::string adAppId;  // ads stay off while empty
    std::string adInterstitialId;
    std::string adRewardedId;
    std::string googleWebClientId;
    std::string webHost = "kuzo.example";           // the game's web address for invitations
    std::string deepLinkHost = "kuzo.example";      // where short invitation links live
    std::string linkMarker = "invite/";             // marks an invitation; ends in "/"
    std::string dataDir;                            // empty: the user's data directory
    std::string wordnetDir = "/usr/share/wordnet";  // the computer opponent's word list
    double rematchSeconds = 15;  // the match end screen's time to ask for a rematch
    // The window: its title (the player's display name follows it once known), where it
    // opens on the desktop (-1: centred) and its size in screen points.
    std::string windowTitle = "Kuzo";
    int windowX = -1, windowY = -1;
    int windowWidth = 1280, windowHeight = 720;
    // None built in: a control whose provider is not configured says so when pressed.
    // The "google" provider's client id defaults to googleWebClientId.
    std::vector<SignInProviderConfig> signInProviders;
};

// Every setting of the client, declared once ([client] table of the file, or its top level).
const common::Settings<ClientConfig>& clientSettings();

}  // namespace engine
