/*
 * Turns the bytes of an age file, pushed in pieces, into plaintext by passing them through armor_
 * if armored, then header_, then opener_. PushBinary separates header from payload, and held_
 * keeps payload bytes that cannot be opened yet. Unlock belongs between the completed header and
 * further payload; Finish ends the input and opens what is still held. A failure stored in
 * failure_ is repeated by later calls.
 */
#include "age/age_reader.h"

namespace qerith::age {

Status AgeReader::Fail(Status status) {
  if (failure_.ok()) failure_ = std::move(status);
  return failure_;
}

Status AgeReader::Push(ByteView bytes, Bytes& plain) {
  if (!failure_.ok()) return failure_;
  if (form_ == Form::Detect) {
    // A binary file begins with its version line; armor, after optional whitespace, with its
    // begin line. Leading whitespace goes to the armor, which skips it.
    std::size_t n = 0;
    while (n < bytes.size() && IsArmorWhitespace(static_cast<char>(bytes[n]))) ++n;
    // Remembered across calls, so a binary header is refused even when the whitespace before it
    // came in an earlier piece.
    sawWhitespace_ = sawWhitespace_ || n > 0;
    // An empty or all-whitespace piece decides nothing: form_ stays Detect for the next one.
    if (n == bytes.size()) return armor_.Push(bytes, armored_);
    if (bytes[n] == '-') {
      form_ = Form::Armored;
    } else if (sawWhitespace_) {
      return Fail(Status(Problem::NotAgeFile, "the file begins neither with an age header nor with armor"));
    } else {
      form_ = Form::Binary;
    }
  }
  if (form_ == Form::Binary) return PushBinary(bytes, plain);
  armored_.clear();
  Status status = armor_.Push(bytes, armored_);
  if (!status.ok()) return Fail(status);
  return PushBinary(armored_, plain);
}

Status AgeReader::PushBinary(ByteView binary, Bytes& plain) {
  if (!header_.Complete()) {
    std::size_t taken = 0;
    Status status = header_.Take(binary, taken);
    if (!status.ok()) return Fail(status);
    binary = binary.subspan(taken);
  }
  if (binary.empty()) return Status();
  if (!opener_) {
    // held_ takes one remainder here; a second nonempty piece before Unlock fails the reader for
    // good.
    if (!held_.empty()) return Fail(Status(Problem::LibraryFailure, "age reader: bytes pushed before Unlock"));
    held_.assign(binary.begin(), binary.end());
    return Status();
  }
  // Held bytes precede this piece in the payload, so opener_ must get them first.
  Status status = PushHeld(plain);
  if (status.ok()) status = opener_->Push(binary, plain);
  if (!status.ok()) return Fail(status);
  return Status();
}

Status AgeReader::PushHeld(Bytes& plain) {
  if (held_.empty()) return Status();
  Status status = opener_->Push(held_, plain);
  held_.clear();
  return status;
}

Status AgeReader::Unlock(const CryptoLibrary& library, const Keys& keys) {
  if (!failure_.ok()) return failure_;
  // Returned without Fail, so the caller can go on pushing and unlock later.
  if (!header_.Complete()) return Status(Problem::LibraryFailure, "age reader: Unlock before the header");
  if (!library.Ready()) return library.Readiness();
  Expected<UnlockedFile> unlocked = UnlockFile(library, header_.header(), header_.nonce(), keys);
  // A wrong passphrase or identity may be followed by a right one.
  if (!unlocked.ok()) return unlocked.status();
  Expected<ChunkCipher> cipher = ChunkCipher::Make(library, unlocked->payloadKey);
  if (!cipher.ok()) return Fail(cipher.status());
  payloadKey_ = unlocked->payloadKey;
  sealedName_ = std::move(unlocked->sealedName);
  opener_.emplace(std::move(cipher.value()));
  return Status();
}

Status AgeReader::EndInput() {
  // Finish calls this again after the caller has, so a repeated call just reports the stored
  // result and does not end the armor twice.
  if (!failure_.ok() || inputEnded_) return failure_;
  inputEnded_ = true;
  if (form_ == Form::Detect) return Fail(Status(Problem::NotAgeFile, "the file is empty or only whitespace"));
  if (form_ == Form::Armored) {
    // The armor's last line may end only here; its bytes wait for Finish.
    armored_.clear();
    Status status = armor_.Finish(armored_);
    if (!status.ok()) return Fail(status);
    ByteView binary = armored_;
    if (!header_.Complete()) {
      std::size_t taken = 0;
      status = header_.Take(binary, taken);
      if (!status.ok()) return Fail(status);
      binary = binary.subspan(taken);
    }
    held_.insert(held_.end(), binary.begin(), binary.end());
  }
  if (!header_.Complete()) return Fail(header_.Finish());
  return Status();
}

Status AgeReader::Finish(Bytes& plain) {
  Status status = EndInput();
  if (!status.ok()) return status;
  // Not final: the caller can still Unlock and call Finish again.
  if (!opener_) return Status(Problem::LibraryFailure, "age reader: Finish before Unlock");
  status = PushHeld(plain);
  if (status.ok()) status = opener_->Finish(plain);
  if (!status.ok()) return Fail(status);
  return Status();
}

}  // namespace qerith::age
