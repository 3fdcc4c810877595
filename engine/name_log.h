#pragma once
// The name log of a job: the text of its records, with an index that answers the name lookup
// in constant time per record instead of searching the whole text each time.
#include <vector>

#include "common/text.h"
#include "engine/digest_positions.h"

namespace qerith {

class NameLog {
 public:
  NameLog() = default;
  explicit NameLog(Text text);

  const Text& text() const { return text_; }
  // Appends the record of a digest and a name.
  void AppendNameRecord(const Text& digest, const Text& name);

  // The names the lookup pattern digest "==(.*?)" marker finds for the digest, searching the
  // text from its start, match after match: each is the text between a digest followed by
  // "==" and the first record end marker after it, with no line feed in between.
  std::vector<Text> LookUpFormerNames(const Text& digest) const;
  // The first of them, or the empty text.
  Text LookUpFormerName(const Text& digest) const;
  // The name to restore an encrypted file under: among the names found, the one that equals
  // the encrypted file's own name without ".dlx", otherwise the first; empty when none.
  Text ChooseFormerName(const Text& digest, const Text& encryptedFileName) const;

 private:
  // Indexes what the text gained beyond its first `old` bytes.
  void IndexFrom(std::size_t old);

  Text text_;
  // Start of every 32 lower-case hexadecimal digits followed by "==", by those digits.
  DigestPositions starts_;
  std::vector<std::size_t> markers_;    // start of every record end marker, ascending
  std::vector<std::size_t> lineFeeds_;  // every line feed, ascending
};

// The same lookup done by the pattern matcher on the whole text; the reference for NameLog.
std::vector<Text> LookUpFormerNamesByPattern(const Text& log, const Text& digest);

}  // namespace qerith
