#pragma once
// RC4 and MD5 in one pass over the same bytes: the steps of the two algorithms are interleaved
// in one loop, so that their independent chains of dependent instructions share one core.
#include <cstddef>
#include <cstdint>

#include "common/md5.h"
#include "engine/rc4.h"

namespace qerith {

// Does what rc4.Process(in, out, size) followed by md5.Update of the output (hashOutput) or of
// the input does, for any size and however a stream is cut into calls; `in` and `out` may be
// the same buffer.
void Rc4WithMd5(Rc4& rc4, Md5& md5, const std::uint8_t* in, std::uint8_t* out, std::size_t size, bool hashOutput);

}  // namespace qerith
