#include "engine/rc4.h"

namespace qerith {

Rc4::Rc4(const Text& key) {
  for (std::uint32_t n = 0; n < 256; ++n) s_[n] = n;
  const std::size_t length = key.size();
  if (length == 0) return;
  std::uint32_t j = 0;
  for (std::uint32_t n = 0; n < 256; ++n) {
    j = (j + s_[n] + static_cast<std::uint8_t>(key[n % length])) & 0xff;
    std::uint32_t t = s_[n];
    s_[n] = s_[j];
    s_[j] = t;
  }
}

void Rc4::Process(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  std::uint32_t i = i_, j = j_;
  std::uint32_t* s = s_;
  for (std::size_t p = 0; p < size; ++p) {
    i = (i + 1) & 0xff;
    std::uint32_t si = s[i];
    j = (j + si) & 0xff;
    std::uint32_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    out[p] = static_cast<std::uint8_t>(in[p] ^ s[(si + sj) & 0xff]);
  }
  i_ = i;
  j_ = j;
}

Bytes Rc4Transform(const Bytes& data, const Text& key) {
  if (data.empty()) return Bytes();
  Bytes out(data.size());
  Rc4(key).Process(data.data(), out.data(), data.size());
  return out;
}

}  // namespace qerith
