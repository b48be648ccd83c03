// A plain HTTP(S) GET for the few documents the backend reads from elsewhere (an identity
// provider's discovery document and key set). Blocking, with a short time limit.
#pragma once

#include <optional>
#include <string>

namespace backend {

// The body of a 200 answer, nullopt on any failure (no answer, other status, over 1 MiB).
std::optional<std::string> httpGet(const std::string& url);

}  // namespace backend
