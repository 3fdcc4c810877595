#pragma once
// RC4: the cipher of ".dlx" files. The same operation enciphers and deciphers.
#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace qerith {

class Md5;

// A keystream in progress; Process may be called on consecutive pieces of one stream. Its state
// gives the keystream away, so it is wiped when the object goes.
class Rc4 {
 public:
  // Keyed with the key's bytes; an empty key leaves the state as the identity permutation, and
  // only the first 256 bytes of a longer key matter.
  explicit Rc4(const CipherKey& key);
  ~Rc4();
  Rc4(const Rc4&) = default;
  Rc4& operator=(const Rc4&) = default;
  // out[p] = in[p] XOR keystream; `in` and `out` may be the same buffer.
  void Process(const std::uint8_t* in, std::uint8_t* out, std::size_t size);

 private:
  friend void Rc4WithMd5(Rc4& rc4, Md5& md5, const std::uint8_t* in, std::uint8_t* out, std::size_t size,
                         bool hashOutput);

  std::uint32_t s_[256];
  std::uint32_t i_ = 0;
  std::uint32_t j_ = 0;
};

// The data enciphered, or deciphered, with RC4 under the key; as many bytes as the data.
Bytes Rc4Transform(const Bytes& data, const CipherKey& key);

}  // namespace qerith
