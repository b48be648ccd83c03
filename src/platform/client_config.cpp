/*
 * Declares the table that ties each client setting's outside names to a member of ClientConfig.
 * Single settings are entries with a key, an environment variable, a help text and, except for the
 * api key, a flag; a member pointer says where the value goes. Sign-in providers form a group
 * instead, whose callback builds up a list. The table is made on the first call of clientSettings
 * and shared from then on.
 */
#include "platform/client_config.h"

namespace engine {

namespace {

// The named fields in each entry must stay in the order in which their struct declares them, as
// C++ requires of designated initialisers; a field may be left out, as the flag is for the api
// key.
common::Settings<ClientConfig> declareSettings() {
    common::Settings<ClientConfig> s("kuzo", "the two-player word card game");
    // The member pointer alone decides where the value lands, so the key and the member may differ
    // in name, as backend_url and backendBaseUrl do.
    s.text({.key = "backend_url",
            .env = "KUZO_BACKEND_URL",
            .flag = "--backend-url",
            .help = "players API address",
            .section = "client"},
           &ClientConfig::backendBaseUrl);
    s.text({.key = "dictionary_url",
            .env = "KUZO_DICTIONARY_URL",
            .flag = "--dictionary-url",
            .help = "dictionary service address",
            .section = "client"},
           &ClientConfig::dictionaryUrl);
    // Not a flag: a key on the command line is visible to every user of the machine.
    s.text({.key = "api_key",
            .env = "KUZO_API_KEY",
            .help = "the backend's api key",
            .section = "client",
            .secret = true},
           &ClientConfig::apiKey);
    s.text({.key = "rooms_url",
            .env = "KUZO_ROOMS_URL",
            .flag = "--rooms-url",
            .help = "room service address, ws:// or wss://",
            .section = "client"},
           &ClientConfig::roomsUrl);
    s.text({.key = "rooms_ca_file",
            .env = "KUZO_ROOMS_CA_FILE",
            .flag = "--rooms-ca-file",
            .help = "PEM authorities trusted for wss:// beside the system's",
            .section = "client"},
           &ClientConfig::roomsCaFile);
    s.text({.key = "game_version",
            .env = "KUZO_GAME_VERSION",
            .flag = "--game-version",
            .help = "game version told to the room service; only clients of one version meet",
            .section = "client"},
           &ClientConfig::gameVersion);
    // AdService takes an empty application id as ads off, whatever the two unit ids below hold.
    s.text({.key = "ad_app_id",
            .env = "KUZO_AD_APP_ID",
            .flag = "--ad-app-id",
            .help = "ad application id (empty: no ads)",
            .section = "client"},
           &ClientConfig::adAppId);
    // Each kind of ad has its own unit id, and AdService ignores a load with an empty one, so one
    // kind can be left out while the other runs.
    s.text({.key = "ad_interstitial_id",
            .env = "KUZO_AD_INTERSTITIAL_ID",
            .flag = "--ad-interstitial-id",
            .help = "ad unit of the full-screen ad",
            .section = "client"},
           &ClientConfig::adInterstitialId);
    s.text({.key = "ad_rewarded_id",
            .env = "KUZO_AD_REWARDED_ID",
            .flag = "--ad-rewarded-id",
            .help = "ad unit of the rewarded ad",
            .section = "client"},
           &ClientConfig::adRewardedId);
    s.text({.key = "google_web_client_id",
            .env = "KUZO_GOOGLE_WEB_CLIENT_ID",
            .flag = "--google-web-client-id",
            .help = "web client id of the sign-in provider",
            .section = "client"},
           &ClientConfig::googleWebClientId);
    s.text({.key = "web_host",
            .env = "KUZO_WEB_HOST",
            .flag = "--web-host",
            .help = "the game's web address for invitations",
            .section = "client"},
           &ClientConfig::webHost);
    s.text({.key = "deep_link_host",
            .env = "KUZO_DEEP_LINK_HOST",
            .flag = "--deep-link-host",
            .help = "where short invitation links live",
            .section = "client"},
           &ClientConfig::deepLinkHost);
    s.text({.key = "link_marker",
            .env = "KUZO_LINK_MARKER",
            .flag = "--link-marker",
            .help = "marks an invitation in a link; ends in \"/\"",
            .section = "client"},
           &ClientConfig::linkMarker);
    s.text({.key = "data_dir",
            .env = "KUZO_DATA_DIR",
            .flag = "--data-dir",
            .help = "where the player's settings are kept (empty: the user's data directory)",
            .section = "client"},
           &ClientConfig::dataDir);
    // A directory that yields no words is not fatal: sharedWordIndex falls back to its built-in
    // list. Only the directory passed on the call that builds the index counts.
    s.text({.key = "wordnet_dir",
            .env = "KUZO_WORDNET_DIR",
            .flag = "--wordnet-dir",
            .help = "the computer opponent's word list",
            .section = "client"},
           &ClientConfig::wordnetDir);
    // The last two arguments are the bounds, here 3 to 300 seconds.
    s.number({.key = "rematch_seconds",
              .env = "KUZO_REMATCH_SECONDS",
              .flag = "--rematch-seconds",
              .help = "seconds the match's end screen waits for both players to ask for a rematch",
              .section = "client"},
             &ClientConfig::rematchSeconds, 3, 300);
    s.text({.key = "window_title",
            .env = "KUZO_WINDOW_TITLE",
            .flag = "--window-title",
            .help = "the window's title; the player's display name is added once known",
            .section = "client"},
           &ClientConfig::windowTitle);
    // The lower bound is -1 and not 0 because -1 is the value that asks for a centred window;
    // window_y follows the same rule.
    s.integer({.key = "window_x",
               .env = "KUZO_WINDOW_X",
               .flag = "--window-x",
               .help = "the window's left edge on the desktop (-1: centred)",
               .section = "client"},
              &ClientConfig::windowX, -1, 16384);
    s.integer({.key = "window_y",
               .env = "KUZO_WINDOW_Y",
               .flag = "--window-y",
               .help = "the window's top edge on the desktop (-1: centred)",
               .section = "client"},
              &ClientConfig::windowY, -1, 16384);
    // The smallest window, 320 by 180, has the 16:9 shape of the 1280 by 720 ad overlay at a
    // quarter of its width and height, so the two lower bounds belong together.
    s.integer({.key = "window_width",
               .env = "KUZO_WINDOW_WIDTH",
               .flag = "--window-width",
               .help = "the window's width in screen points",
               .section = "client"},
              &ClientConfig::windowWidth, 320, 16384);
    s.integer({.key = "window_height",
               .env = "KUZO_WINDOW_HEIGHT",
               .flag = "--window-height",
               .help = "the window's height in screen points",
               .section = "client"},
              &ClientConfig::windowHeight, 180, 16384);
    // The callback gets one field of one provider at a time, so a provider is put together over
    // several calls. For "google", whichever of issuer and client_id comes first creates the entry
    // and the other completes it. Anything but "issuer" is stored as the client id, so a third
    // name in the field list also needs its own case in the callback.
    s.group({.key = "providers",
             .env = "KUZO_PROVIDER_",
             .help = "sign-in providers, \"facebook\" and \"google\" (OpenID Connect: issuer, "
                     "client_id)"},
            {"issuer", "client_id"},
            [](ClientConfig& c, const std::string& name, const std::string& field,
               const std::string& value) -> std::optional<std::string> {
                // Points into the vector and is used only within this call, since a later
                // emplace_back may move the elements.
                SignInProviderConfig* provider = nullptr;
                // Matching by exact name keeps a provider from being added twice; "Google" and
                // "google" would be two entries.
                for (SignInProviderConfig& known : c.signInProviders)
                    if (known.name == name) provider = &known;
                if (!provider)
                    provider = &c.signInProviders.emplace_back(SignInProviderConfig{name, {}, {}});
                (field == "issuer" ? provider->issuer : provider->clientId) = value;
                // Returned for every name and value, so a provider other than the two in the help
                // text is added to the list as well.
                return std::nullopt;
            });
    // The same section name as in the single settings above; a change to one has to be made in the
    // other.
    s.readTopLevelAs("client");
    return s;
}

}  // namespace

const common::Settings<ClientConfig>& clientSettings() {
    // A function-local static is initialised once even when several threads make the first call,
    // and building it on demand avoids depending on the initialisation order of globals. Callers
    // share this one constant table by reference.
    static const common::Settings<ClientConfig> table = declareSettings();
    return table;
}

}  // namespace engine
