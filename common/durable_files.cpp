#include "common/durable_files.h"

#include <cstring>
#include <random>

#include "common/path_parts.h"
#include "platform/files.h"

namespace qerith {
namespace {

constexpr std::string_view kTemporaryPrefix = ".qerith-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;
constexpr int kMostNumberedNames = 10000;
constexpr int kMostRetries = 100;

// 64 random bits for each name: no sequence is shared between the objects of a process, and a
// name taken already (by chance, or by another process) is met by creating the file exclusively.
std::uint64_t NextTemporaryNumber() {
  std::random_device device;
  return static_cast<std::uint64_t>(device()) << 32 ^ device();
}

}  // namespace

Text UniqueDigits() {
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t number = NextTemporaryNumber();
  Text digits;
  for (std::size_t n = 0; n < kTemporaryDigits; ++n) digits += kDigits[(number >> (4 * n)) & 15];
  return digits;
}

bool IsUniqueDigits(std::string_view text) {
  if (text.size() != kTemporaryDigits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Text TemporarySiblingPath(const Text& finalPath) {
  return FolderOfPath(finalPath) + Text(kTemporaryPrefix) + UniqueDigits() + Text(kTemporarySuffix);
}

bool IsTemporaryFileName(const Text& name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size()) return false;
  if (name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) != 0 || !EndsWith(name, Text(kTemporarySuffix))) {
    return false;
  }
  return IsUniqueDigits(std::string_view(name).substr(kTemporaryPrefix.size(), kTemporaryDigits));
}

bool WriteFileAtomically(const Text& path, std::string_view data, bool executable) {
  const Text temporary = TemporarySiblingPath(path);
  platform::File file = platform::File::CreateNew(temporary);
  if (!file.IsOpen()) return false;
  bool ok = file.WriteAll(data.data(), data.size()) && file.Flush();
  ok = file.Close() && ok;
  if (ok && executable) ok = platform::MakeExecutable(temporary);
  if (ok && platform::RenameReplacing(temporary, path)) {
    // The file is whole under its name either way; a folder that cannot be flushed leaves the
    // new name to reach the disk in the system's own time.
    static_cast<void>(platform::FlushFolder(FolderOfPath(path)));
    return true;
  }
  platform::DeleteFile(temporary);
  return false;
}

bool SameContent(const Text& a, const Text& b) {
  platform::File fa = platform::File::OpenForReading(a);
  platform::File fb = platform::File::OpenForReading(b);
  if (!fa.IsOpen() || !fb.IsOpen()) return false;
  auto ia = fa.Info();
  auto ib = fb.Info();
  if (!ia || !ib || ia->size != ib->size) return false;
  constexpr std::size_t kChunk = 256 * 1024;
  std::vector<char> ba(kChunk), bb(kChunk);
  for (;;) {
    auto na = fa.Read(ba.data(), kChunk);
    if (!na) return false;
    std::size_t filled = 0;
    while (filled < *na) {
      auto nb = fb.Read(bb.data() + filled, *na - filled);
      if (!nb || *nb == 0) return false;
      filled += *nb;
    }
    if (*na == 0) {
      char extra;
      auto nb = fb.Read(&extra, 1);
      return nb && *nb == 0;
    }
    if (std::memcmp(ba.data(), bb.data(), *na) != 0) return false;
  }
}

Text PlaceWithoutReplacing(const Text& temporary, const Text& target,
                           const std::function<Text(const Text& name, int n)>& numbered) {
  const Text folder = FolderOfPath(target);
  const Text name = FileNameOfPath(target);
  // Work files are hidden where hiding is an attribute; the output is not.
  platform::SetHidden(temporary, false);
  int vanished = 0;  // times a name was taken and then free again
  for (int n = 1; n <= kMostNumberedNames; ++n) {
    const Text candidate = n == 1 ? target : folder + numbered(name, n);
    if (platform::RenameNoReplace(temporary, candidate)) return candidate;
    platform::PathKind kind = platform::KindOfPath(candidate);
    if (kind == platform::PathKind::Missing) break;  // the rename failed for another reason
    if (kind == platform::PathKind::File && SameContent(temporary, candidate)) {
      platform::DeleteFile(temporary);
      return candidate;
    }
    // Another program may remove the file while it is compared: the name is then free again,
    // and the output keeps it rather than taking a numbered one.
    if (platform::KindOfPath(candidate) == platform::PathKind::Missing && vanished++ < kMostRetries) --n;
  }
  platform::DeleteFile(temporary);
  return Text();
}

}  // namespace qerith
