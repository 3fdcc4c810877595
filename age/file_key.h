#pragma once
// The file key: 16 random bytes, one per file, that every stanza of the file wraps.
#include "age/secret.h"

namespace qerith::age {

using FileKey = Secret<16>;

}  // namespace qerith::age
