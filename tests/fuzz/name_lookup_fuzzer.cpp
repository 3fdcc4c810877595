// The name lookup through NameLog's index gives exactly what the pattern matcher finds in the
// whole text, for every log text: keys inside names, markers cut in two, line feeds between a
// key and its marker, logs that end in the middle of a record, and logs built by appending
// records to such text, where an appended record may complete what the text left open.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/system_texts.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"

namespace {

using qerith::Text;

void Check(bool condition) {
  if (!condition) std::abort();
}

const Text kMarker(qerith::texts::kRecordEndMarker);

// The digests that a log is looked up by: three fixed ones, which the pieces below use, and
// one made of fuzzed hexadecimal digits.
std::vector<Text> Digests(FuzzedDataProvider& in) {
  std::vector<Text> digests = {"0123456789abcdef0123456789abcdef", "d41d8cd98f00b204e9800998ecf8427e",
                               "ffffffffffffffffffffffffffffffff"};
  Text fuzzed;
  for (int n = 0; n < 32; ++n) fuzzed += "0123456789abcdef"[in.ConsumeIntegral<std::uint8_t>() & 15];
  digests.push_back(fuzzed);
  return digests;
}

// A text made of pieces that make lookups hard, or of plain fuzzed bytes.
Text Pieces(FuzzedDataProvider& in, const std::vector<Text>& digests, std::size_t count) {
  Text text;
  for (std::size_t n = 0; n < count && in.remaining_bytes() > 0; ++n) {
    const Text& digest = digests[in.ConsumeIntegralInRange<std::size_t>(0, digests.size() - 1)];
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
        text += digest + "==";
        break;
      case 1:
        text += kMarker;
        break;
      case 2:
        text += kMarker.substr(0, in.ConsumeIntegralInRange<std::size_t>(1, 5));
        break;
      case 3:
        text += kMarker.substr(in.ConsumeIntegralInRange<std::size_t>(1, 5));
        break;
      case 4:
        text += in.ConsumeBool() ? "\r\n" : "\n";
        break;
      case 5:
        text += digest.substr(0, in.ConsumeIntegralInRange<std::size_t>(0, 32));
        break;
      case 6:
        text += digest.substr(in.ConsumeIntegralInRange<std::size_t>(0, 32));
        break;
      case 7:
        text += "=";
        break;
      case 8:
        text += qerith::NameRecord(digest, qerith::LogName(in.ConsumeRandomLengthString(16)));
        break;
      default:
        text += in.ConsumeRandomLengthString(16);
        break;
    }
  }
  return text;
}

// What ChooseFormerName must give, from the names the pattern matcher found: the one that is
// the encrypted file's own name without ".dlx", else the first.
qerith::LogName Chosen(const std::vector<qerith::LogName>& names, const Text& encryptedFileName) {
  if (names.empty()) return qerith::LogName();
  const Text extension = ".dlx";
  const std::size_t size = encryptedFileName.size();
  if (size >= extension.size() &&
      encryptedFileName.compare(size - extension.size(), extension.size(), extension) == 0) {
    const qerith::LogName own(encryptedFileName.substr(0, size - extension.size()));
    for (const qerith::LogName& name : names) {
      if (name == own) return name;
    }
  }
  return names.front();
}

void Compare(const qerith::NameLog& log, const std::vector<Text>& digests, const std::vector<Text>& fileNames) {
  for (const Text& digest : digests) {
    const std::vector<qerith::LogName> expected = qerith::LookUpFormerNamesByPattern(log.text(), digest);
    Check(log.LookUpFormerNames(digest) == expected);
    Check(log.LookUpFormerName(digest) == (expected.empty() ? qerith::LogName() : expected.front()));
    for (const Text& fileName : fileNames) {
      Check(log.ChooseFormerName(digest, qerith::LogName(fileName)) == Chosen(expected, fileName));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<Text> digests = Digests(in);
  qerith::NameLog log(Pieces(in, digests, in.ConsumeIntegralInRange<std::size_t>(0, 24)));
  std::vector<Text> fileNames = {"renamed.dlx"};
  Compare(log, digests, fileNames);
  // Records appended one by one, with names that may hold keys, markers and line ends; the
  // index must follow, including what an appended record completes in the text before it.
  const std::size_t appends = in.ConsumeIntegralInRange<std::size_t>(0, 6);
  for (std::size_t n = 0; n < appends && in.remaining_bytes() > 0; ++n) {
    const Text& digest = digests[in.ConsumeIntegralInRange<std::size_t>(0, digests.size() - 1)];
    const Text name = Pieces(in, digests, in.ConsumeIntegralInRange<std::size_t>(0, 3));
    log.AppendNameRecord(digest, qerith::LogName(name));
    fileNames.push_back(name + ".dlx");
    Compare(log, digests, fileNames);
  }
  // A log read whole from the same text gives the same answers as the one built by appending.
  Compare(qerith::NameLog(log.text()), digests, fileNames);
  return 0;
}
