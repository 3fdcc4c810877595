#include "engine/piece_cipher.h"

#include <algorithm>

#include "engine/rc4_md5.h"

namespace qerith {

PieceCipher::PieceCipher(Rc4& rc4, Md5& md5, bool hashOutput, PlainHead* head)
    : rc4_(rc4), md5_(md5), hashOutput_(hashOutput), head_(head) {
  if (head_ != nullptr) head_->bytes.clear();
}

void PieceCipher::Encipher(std::uint8_t* data, std::size_t size, bool hashHere) {
  // In place, the plain side is the piece before enciphering when encrypting, after it when
  // decrypting.
  if (hashOutput_) KeepPlain(data, size);
  if (hashHere) {
    Rc4WithMd5(rc4_, md5_, data, data, size, hashOutput_);
  } else {
    rc4_.Process(data, data, size);
  }
  if (!hashOutput_) KeepPlain(data, size);
}

void PieceCipher::KeepPlain(const std::uint8_t* data, std::size_t size) {
  if (head_ == nullptr || head_->bytes.size() >= head_->limit) return;
  const std::size_t take = std::min(size, head_->limit - head_->bytes.size());
  head_->bytes.append(reinterpret_cast<const char*>(data), take);
}

}  // namespace qerith
