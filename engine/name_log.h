#pragma once
// The name log of a job: the text of its records, with an index that answers the name lookup
// without searching the whole text each time, also when many records share one digest.
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/text.h"
#include "engine/digest_positions.h"

namespace qerith {

class NameLog {
 public:
  NameLog() = default;
  explicit NameLog(Text text);

  const Text& text() const { return text_; }
  // Appends the record of a digest and a name.
  void AppendNameRecord(const Text& digest, const LogName& name);

  // The names the lookup pattern digest "==(.*?)" marker finds for the digest, searching the
  // text from its start, match after match: each is the text between a digest followed by
  // "==" and the first record end marker after it, with no line feed in between.
  std::vector<LogName> LookUpFormerNames(const Text& digest) const;
  // The first of them, or the empty name.
  LogName LookUpFormerName(const Text& digest) const;
  // The name to restore an encrypted file under: among the names found, the one that equals
  // the encrypted file's own name without ".dlx", otherwise the first; empty when none.
  LogName ChooseFormerName(const Text& digest, const LogName& encryptedFileName) const;

 private:
  using DigestKey = DigestPositions::Key;
  struct OpenKey {
    DigestKey key;
    std::size_t start;
  };
  // Indexes what the text gained beyond its first `old` bytes.
  void IndexFrom(std::size_t old);
  // Decides, in text order, the keys that were waiting for the text to go on.
  void DecideOpenKeys();
  void AddName(const DigestKey& key, std::size_t nameStart);
  std::size_t NameEnd(std::size_t nameStart) const;  // the first record end marker at or after it
  LogName NameAt(std::size_t nameStart) const;
  bool HasName(const DigestKey& key, const Text& name) const;

  Text text_;
  // For every digest, where each name that the lookup finds for it begins, in text order. A key
  // inside a name found before, or cut from its marker by a line feed, gives no name.
  DigestPositions names_;
  // Keys that neither a marker nor a line feed follows yet: the text may still end their record.
  std::vector<OpenKey> openKeys_;
  std::vector<std::size_t> markers_;    // start of every record end marker, ascending
  std::vector<std::size_t> lineFeeds_;  // every line feed, ascending
  // Names of digests that hold many (files of the same content), by a hash of digest and name,
  // so that finding a file's own name among them takes constant time.
  std::unordered_multimap<std::size_t, std::size_t> busyNames_;
};

// The same lookup done by the pattern matcher on the whole text; the reference for NameLog.
std::vector<LogName> LookUpFormerNamesByPattern(const Text& log, const Text& digest);

}  // namespace qerith
