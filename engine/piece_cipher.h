#pragma once
// What a run does to each piece of a file, in place and in order: RC4, and MD5 over the
// enciphered bytes (hashOutput: the output when encrypting) or the plain ones, keeping the
// first bytes of the plain side.
#include <cstddef>
#include <cstdint>

#include "common/md5.h"
#include "engine/rc4.h"
#include "text/text.h"

namespace qerith {

// What a run keeps of the plain side (the input when hashing the output, else the output): its
// first `limit` bytes go to `bytes`.
struct PlainHead {
  Text bytes;
  std::size_t limit = 0;
};

class PieceCipher {
 public:
  // `head`, when given, is emptied first.
  PieceCipher(Rc4& rc4, Md5& md5, bool hashOutput, PlainHead* head);

  bool HashesOutput() const { return hashOutput_; }
  // Enciphers a piece in place, hashing it too unless a helper hashes it (`hashHere` false).
  void Encipher(std::uint8_t* data, std::size_t size, bool hashHere);
  // What a hashing helper does with each piece in turn: after Encipher when hashing the output,
  // before it when hashing the input.
  void Hash(const std::uint8_t* data, std::size_t size) { md5_.Update(data, size); }

 private:
  void KeepPlain(const std::uint8_t* data, std::size_t size);

  Rc4& rc4_;
  Md5& md5_;
  const bool hashOutput_;
  PlainHead* head_;
};

}  // namespace qerith
