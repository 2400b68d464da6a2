// The publisher's public keys that this program carries in its resources,
// put there when it was built (CMake option LINORA_PUBLISHER_KEYS). They are
// the only keys it trusts: nothing read at run time adds to them.
#pragma once

#include "signature_format.h"

// Read once from the running program's resources.
const signing::key_set &PinnedKeys();

// Whether files must carry a signature; when none can be (no key built in)
// this is logged once per run.
bool SignaturesWanted();
