// The readers of the self-checking entries (the journal, the checks file, the ledgers) on any
// bytes. The first byte picks the file, as its reader takes it; the rest is the file.
//
// Properties:
//   1. every entry read is intact: its framing, as FramedEntry writes it, lies in the file, each
//      after the one before it;
//   2. checking entries costs at most about the file's size: the bytes hashed stay within twice
//      the file's size and 64 KiB (the intact entries once, the damaged ones as much again);
//   3. the entries that FramedEntry writes, one after another, read back as they were.
// A file made to be slow to read trips libFuzzer's time limit per input (scripts/fuzz).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/framed_entries.h"
#include "engine/name_store.h"

namespace {

using qerith::FrameKind;
using qerith::Text;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The kinds each file's reader takes, with their longest payloads.
const std::initializer_list<FrameKind> kJournal = {{'B', 64}, {'R', 4 << 10}, {'C', 1 << 10}};
const std::initializer_list<FrameKind> kChecks = {{'C', 1 << 10}};
const std::initializer_list<FrameKind> kLedger = {{'W', 16 + (64 << 10)}, {'D', 32}};

void ReadsIntactEntriesCheaply(std::string_view file, std::initializer_list<FrameKind> kinds) {
  qerith::FrameReadCost cost;
  const auto entries = qerith::ParseFramedEntries(file, kinds, &cost);
  Check(cost.bytesHashed <= 2 * file.size() + (64 << 10));
  std::size_t at = 0;
  for (const auto& entry : entries) {
    const Text framed = qerith::FramedEntry(entry.kind, entry.payload);
    const std::size_t found = file.find(framed, at);
    Check(found != std::string_view::npos);
    at = found + framed.size();
  }
}

void WrittenEntriesReadBack(std::string_view data, std::initializer_list<FrameKind> kinds) {
  // Payloads of the fuzzer's bytes, cut at each "|", of the kinds in turn.
  Text file;
  std::vector<qerith::ParsedEntry> written;
  std::size_t n = 0;
  for (std::size_t begin = 0; begin <= data.size() && written.size() < 64;) {
    std::size_t end = data.find('|', begin);
    if (end == std::string_view::npos) end = data.size();
    const FrameKind& kind = *(kinds.begin() + (n++ % kinds.size()));
    const Text payload(data.substr(begin, std::min<std::size_t>(end - begin, kind.maxPayload)));
    file += qerith::FramedEntry(kind.kind, payload);
    written.push_back({kind.kind, payload});
    begin = end + 1;
  }
  const auto read = qerith::ParseFramedEntries(file, kinds);
  Check(read.size() == written.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    Check(read[k].kind == written[k].kind && read[k].payload == written[k].payload);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)qerith::ParseJournal(Text(file));
      ReadsIntactEntriesCheaply(file, kJournal);
      WrittenEntriesReadBack(file, kJournal);
      break;
    case 1:
      (void)qerith::DecodeChecks(Text(file));
      ReadsIntactEntriesCheaply(file, kChecks);
      WrittenEntriesReadBack(file, kChecks);
      break;
    default:
      ReadsIntactEntriesCheaply(file, kLedger);
      WrittenEntriesReadBack(file, kLedger);
      break;
  }
  return 0;
}
