// SHA-256 (FIPS 180-4) of a byte string, in plain C++: the browser build has no OpenSSL, and
// its own digest is asynchronous, while a PKCE challenge is wanted in the middle of a step.
#pragma once

#include <array>
#include <string_view>

namespace common {

std::array<unsigned char, 32> sha256(std::string_view bytes);

}  // namespace common
