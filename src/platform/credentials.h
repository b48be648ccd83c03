// Secrets the game keeps between runs, apart from the settings: the backend's session
// token and the token that renews it. One file readable only by the user (written like the settings
// store: private temporary file, synced, renamed), or memory alone when there is no data directory.
// Values are never logged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace engine {

class Credentials {
  public:
    static constexpr const char* fileName = "credentials.kuzo";
    static constexpr const char* sessionTokenKey = "sessionToken";
    // What renews the session once it has ended (good once; each renewal gives the next).
    static constexpr const char* renewalTokenKey = "renewalToken";

    explicit Credentials(std::filesystem::path file) : store_(std::move(file)) {}
    static Credentials inMemory() { return Credentials(SettingsStore::inMemory()); }

    std::string get(std::string_view key) const { return store_.getText(key); }
    void set(std::string_view key, std::string_view value) { store_.setText(key, value); }
    void erase(std::string_view key) { store_.deleteKey(key); }

  private:
    explicit Credentials(SettingsStore store) : store_(std::move(store)) {}
    SettingsStore store_;
};

}  // namespace engine
