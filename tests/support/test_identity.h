// The signing side of an identity provider for tests: kuzo-local-id's key, key set,
// discovery document and signed ID tokens (or tampered ones).
#pragma once

#include "kuzo-local-id/local_id.h"

namespace kuzo::testing {

using TestIdentity = localid::SigningKey;
using localid::tampered;

}  // namespace kuzo::testing
