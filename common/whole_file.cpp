/*
 * Reads files in pieces of at most 64 KiB, gathered in memory or fed to MD5, and writes a buffer
 * out in one call; a failed read discards what came before it.
 */
#include "common/whole_file.h"

#include "common/md5.h"
#include "platform/files.h"

namespace qerith {

std::optional<Bytes> ReadWholeFileChecked(const Text& path, std::uint64_t sizeLimit) {
  platform::File file = platform::File::OpenForReading(path);
  if (!file.IsOpen()) return std::nullopt;
  Bytes data;
  if (auto info = file.Info()) {
    if (info->size > sizeLimit) return std::nullopt;
    data.reserve(static_cast<std::size_t>(info->size));
  }
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    auto n = file.Read(buffer, sizeof buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    // The data held never exceeds the limit, so the subtraction cannot wrap: with a limit of 100
    // and 90 bytes held, 10 more pass and 11 are refused.
    if (*n > sizeLimit - data.size()) return std::nullopt;
    data.insert(data.end(), buffer, buffer + *n);
  }
  return data;
}

Bytes ReadWholeFile(const Text& path, std::uint64_t sizeLimit) {
  return ReadWholeFileChecked(path, sizeLimit).value_or(Bytes());
}

Text DigestTextOfFile(const Text& path) {
  platform::File file = platform::File::OpenForReading(path);
  if (!file.IsOpen()) return DigestText(Bytes());
  Md5 md5;
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    auto n = file.Read(buffer, sizeof buffer);
    if (!n) return DigestText(Bytes());
    if (*n == 0) break;
    md5.Update(buffer, *n);
  }
  return DigestHex(md5.Final());
}

bool WriteWholeFile(const Text& path, const Bytes& data) {
  platform::File file = platform::File::CreateOrTruncate(path);
  if (!file.IsOpen()) return false;
  bool ok = file.WriteAll(data.data(), data.size());
  // Close comes first so that it runs even after a failed write.
  return file.Close() && ok;
}

}  // namespace qerith
