// A small OpenID provider for tests: kuzo-local-id's provider, signing a fixed subject in
// at once, with its misbehaviours for the failure cases.
#pragma once

#include "kuzo-local-id/local_id.h"
#include "tests/support/test_identity.h"

namespace kuzo::testing {

using TestProvider = localid::Provider;
using ProviderMode = localid::Mode;

}  // namespace kuzo::testing
