// One kuzo-backend API for a whole fuzzing run: an in-memory SQLite store, sessions, short
// links and the tests' WordNet, as the program wires them.
#pragma once

#include <memory>

#include "services/backend/api.h"
#include "services/backend/dictionary.h"
#include "services/backend/session_tokens.h"
#include "services/backend/short_links.h"
#include "services/backend/sqlite_store.h"

namespace fuzzing {

inline constexpr const char* kApiKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";

struct Backend {
    backend::SqliteStore store{":memory:"};
    backend::Dictionary dictionary = backend::Dictionary::load(KUZO_TEST_WORDNET_DIR);
    backend::SessionTokens sessions{store, 3600};
    backend::ShortLinks links{
        store, backend::ShortLinkSettings{"http://127.0.0.1:1", "https://kuzo.test/?invite/"}};
    backend::Api api{
        store, &dictionary, kApiKey, 100, backend::AccountAccess{nullptr, &sessions, {}}, &links};
};

inline Backend& backendOnce() {
    static Backend* backend = new Backend;  // never destroyed: server threads may outlive main
    return *backend;
}

}  // namespace fuzzing
