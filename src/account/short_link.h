// The backend's short links for invitations: the request that asks for one, and the
// reading of its answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace account {

// backendHost (a trailing "/" is not doubled) + "/l?link=" + the encoded long link.
std::string shortLinkRequestUrl(std::string_view backendHost, std::string_view longLink);

// The address after "shortLink":" up to the closing quote, when it is an http(s) address
// of printable characters; nullopt otherwise.
std::optional<std::string> readShortLink(std::string_view response);

}  // namespace account
