// Which identity providers kuzo-backend trusts, and the check of an ID token a client
// presents: signed by its provider's published keys, for the configured client, not
// expired. The account identifier is the provider's name, ":" and the token's subject, so
// two providers never name the same player.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/id_token.h"

namespace backend {

struct TrustedProvider {
    std::string name;      // the account prefix, e.g. "google"
    std::string issuer;    // exactly as the tokens carry it
    std::string clientId;  // the audience the tokens must name
};

// Fetches a document by address; nullopt on failure (the HTTP GET, or a test's stand-in).
using DocumentFetch = std::function<std::optional<std::string>(const std::string& url)>;

struct IdentityResult {
    std::optional<std::string> accountId;
    std::string error;  // why not, for the log
};

class IdentityCheck {
  public:
    IdentityCheck(std::vector<TrustedProvider> providers, DocumentFetch fetch);

    // Safe from several threads. Fetches a provider's keys on first use, and again for a
    // key id it does not know (at most once a minute per provider).
    IdentityResult check(std::string_view idToken, long long now);

    std::string accountId(const TrustedProvider& provider, std::string_view subject) const;

  private:
    struct Provider {
        TrustedProvider trusted;
        std::vector<idtoken::RsaKey> keys;
        long long fetchedAt = -1;  // -1: never
    };
    void refreshKeys(Provider& provider, long long now);
    bool knowsKey(const Provider& provider, const std::string& kid) const;

    std::vector<Provider> providers_;
    DocumentFetch fetch_;
    std::mutex mutex_;
};

}  // namespace backend
