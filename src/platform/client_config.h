// The client's settings that an operator or a player provides: service addresses, the api
// key, ad identifiers, link hosts. Read from a TOML file, then KUZO_* environment
// variables override single values. The api key is never logged.
#pragma once

#include <optional>
#include <string>

namespace engine {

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
};

// Reads `path` (when given) and then the environment. Returns an error text when the file
// cannot be read or a value has the wrong type; `config` keeps what was read before.
std::optional<std::string> loadClientConfig(const std::string& path, ClientConfig& config);
void applyEnvironment(ClientConfig& config);

}  // namespace engine
