// Short invitation links (the backend's /l/CODE) as the game reads them: the long link they
// lead to, asked of the backend without following it anywhere.
#pragma once

#include <optional>
#include <string>

namespace engine {

// The Location of a 302 answer to a GET of `shortLink`, when it is a link (isLinkText);
// nullopt when there is no such answer within a few seconds.
std::optional<std::string> resolveShortLink(const std::string& shortLink);

}  // namespace engine
