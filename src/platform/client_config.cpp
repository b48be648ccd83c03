#include "platform/client_config.h"

#include <toml++/toml.h>

#include <cstdlib>

namespace engine {
namespace {

struct Field {
    const char* key;  // in the [client] table of the file
    const char* env;
    std::string ClientConfig::*member;
};

const Field fields[] = {
    {"backend_url", "KUZO_BACKEND_URL", &ClientConfig::backendBaseUrl},
    {"dictionary_url", "KUZO_DICTIONARY_URL", &ClientConfig::dictionaryUrl},
    {"api_key", "KUZO_API_KEY", &ClientConfig::apiKey},
    {"rooms_url", "KUZO_ROOMS_URL", &ClientConfig::roomsUrl},
    {"rooms_ca_file", "KUZO_ROOMS_CA_FILE", &ClientConfig::roomsCaFile},
    {"game_version", "KUZO_GAME_VERSION", &ClientConfig::gameVersion},
    {"ad_app_id", "KUZO_AD_APP_ID", &ClientConfig::adAppId},
    {"ad_interstitial_id", "KUZO_AD_INTERSTITIAL_ID", &ClientConfig::adInterstitialId},
    {"ad_rewarded_id", "KUZO_AD_REWARDED_ID", &ClientConfig::adRewardedId},
    {"google_web_client_id", "KUZO_GOOGLE_WEB_CLIENT_ID", &ClientConfig::googleWebClientId},
    {"web_host", "KUZO_WEB_HOST", &ClientConfig::webHost},
    {"deep_link_host", "KUZO_DEEP_LINK_HOST", &ClientConfig::deepLinkHost},
    {"link_marker", "KUZO_LINK_MARKER", &ClientConfig::linkMarker},
    {"data_dir", "KUZO_DATA_DIR", &ClientConfig::dataDir},
    {"wordnet_dir", "KUZO_WORDNET_DIR", &ClientConfig::wordnetDir},
};

}  // namespace

std::optional<std::string> loadClientConfig(const std::string& path, ClientConfig& config) {
    if (!path.empty()) {
        toml::table file;
        try {
            file = toml::parse_file(path);
        } catch (const toml::parse_error& e) {
            return "cannot read config " + path + ": " + std::string(e.description());
        }
        const toml::table* client = file["client"].as_table();
        if (!client) client = &file;
        for (const Field& f : fields) {
            const toml::node* node = client->get(f.key);
            if (!node) continue;
            auto text = node->value<std::string>();
            if (!text) return std::string("config ") + path + ": '" + f.key + "' must be a string";
            config.*f.member = *text;
        }
    }
    applyEnvironment(config);
    return std::nullopt;
}

void applyEnvironment(ClientConfig& config) {
    for (const Field& f : fields)
        if (const char* v = std::getenv(f.env)) config.*f.member = v;
}

}  // namespace engine
