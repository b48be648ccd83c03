// Short invitation links: kuzo-backend keeps a long invitation link under an unguessable
// code (96 random bits) and sends whoever opens /l/CODE on to it. Only invitation links
// of the game are taken, so the service is no open redirect to anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/backend/grants_storage.h"

namespace backend {

struct ShortLinkSettings {
    // Where /l/CODE is reachable from outside, without a trailing "/"
    // (e.g. "https://kuzo.example"); the short links are this + "/l/" + code.
    std::string publicBaseUrl;
    // Every long link must be this prefix + "room" + digits + one level digit 3 to 9.
    std::string invitePrefix;
    // Where the web build of the game is served ("/play"); empty: none, and a short link's
    // page offers only the kuzo: link.
    std::string playPath;
};

class ShortLinks {
  public:
    ShortLinks(LinkStore& store, ShortLinkSettings settings);

    // The short link of a new code for an acceptable long link; nullopt for any other.
    std::optional<std::string> shorten(const std::string& longLink);
    // The long link kept under a code; nullopt for an unknown or malformed code.
    std::optional<std::string> resolve(std::string_view code);

    bool acceptsLongLink(std::string_view longLink) const;
    // The web game's address for an accepted long link, playPath + "?room=room<digits>&level=<d>";
    // empty when no web build is served or the link is not an accepted one.
    std::string browserLink(std::string_view longLink) const;

  private:
    LinkStore& store_;
    ShortLinkSettings settings_;
};

inline constexpr const char* kShortLinkPath = "/l/";
// POST: makes a short link (api key needed); GET /l/CODE opens one.
inline constexpr const char* kCreateLinkPath = "/l";

// The kuzo: form of a link, which the desktop hands to the game: "kuzo:" in place of
// "https:" (or "http:").
std::string appLinkOf(std::string_view longLink);
// The page a browser gets for a short link: it offers the kuzo: link, the web game when
// browserLink is set, and the long link.
std::string shortLinkPage(std::string_view longLink, std::string_view browserLink = {});

}  // namespace backend
