// Speeds of the cipher's kernels on one core, built without other libraries so that the same
// program runs on Linux and, built for Windows, under Wine:
//
//   qerith_kernel_speed [--seconds S]
//       MD5, RC4 and the one-pass kernel over pieces of the converter's size, in turns, for about
//       S seconds; prints "<kernel> <median MB/s> <best MB/s>" per kernel and the mode that the
//       converter takes on this machine.
//   qerith_kernel_speed --convert FILE --mode one|stitched|pipeline [--hash-input]
//       Converts FILE into FILE.speed-out with the converter's stream in that mode, makes the
//       output durable, removes it, and prints the seconds it took.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/md5.h"
#include "engine/cipher_stream.h"
#include "engine/rc4.h"
#include "engine/rc4_md5.h"
#include "platform/files.h"

namespace {

using Clock = std::chrono::steady_clock;
using qerith::CipherStream;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int MeasureKernels(double seconds) {
  constexpr std::size_t kPiece = CipherStream::kPieceSize;
  constexpr int kPiecesPerTurn = 4;
  std::vector<std::uint8_t> data(kPiece);
  for (std::size_t n = 0; n < data.size(); ++n) data[n] = static_cast<std::uint8_t>(n * 131 + 7);
  qerith::Rc4 rc4(qerith::CipherKey("30516948"));
  qerith::Md5 md5;
  struct Kernel {
    const char* name;
    std::vector<double> speeds;  // MB/s, one per turn
  };
  Kernel kernels[] = {{"md5", {}}, {"rc4", {}}, {"rc4+md5", {}}};
  const auto start = Clock::now();
  while (Seconds(start) < seconds || kernels[0].speeds.size() < 5) {
    for (int k = 0; k < 3; ++k) {
      const auto turn = Clock::now();
      for (int p = 0; p < kPiecesPerTurn; ++p) {
        if (k == 0) md5.Update(data.data(), kPiece);
        if (k == 1) rc4.Process(data.data(), data.data(), kPiece);
        if (k == 2) qerith::Rc4WithMd5(rc4, md5, data.data(), data.data(), kPiece, true);
      }
      kernels[k].speeds.push_back(kPiecesPerTurn * kPiece / Seconds(turn) / 1e6);
    }
  }
  for (const Kernel& kernel : kernels) {
    std::printf("%s %.1f %.1f\n", kernel.name, Median(kernel.speeds),
                *std::max_element(kernel.speeds.begin(), kernel.speeds.end()));
  }
  CipherStream stream;
  std::printf("mode %s\n", stream.ModeInUse() == CipherStream::Mode::Pipeline ? "pipeline" : "stitched");
  return 0;
}

int Convert(const std::string& path, CipherStream::Mode mode, bool hashOutput) {
  const std::string outPath = path + ".speed-out";
  qerith::platform::DeleteFile(outPath);
  const auto start = Clock::now();
  qerith::platform::File input = qerith::platform::File::OpenForReading(path);
  qerith::platform::File output = qerith::platform::File::CreateNew(outPath);
  if (!input.IsOpen() || !output.IsOpen()) {
    std::fprintf(stderr, "cannot open %s or create %s\n", path.c_str(), outPath.c_str());
    return 1;
  }
  CipherStream stream(mode);
  qerith::Rc4 rc4(qerith::CipherKey("30516948"));
  qerith::Md5 md5;
  std::atomic<bool> stop{false};
  const CipherStream::Request request{
      .input = input, .output = output, .rc4 = rc4, .md5 = md5, .hashOutput = hashOutput, .stop = stop};
  bool ok = stream.Run(request).result == CipherStream::Result::Done && output.Flush();
  ok = output.Close() && ok;
  const double took = Seconds(start);
  qerith::platform::DeleteFile(outPath);
  if (!ok) {
    std::fprintf(stderr, "converting %s failed\n", path.c_str());
    return 1;
  }
  std::printf("seconds %.3f\n", took);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  std::string convert;
  std::string mode = "stitched";
  bool hashOutput = true;
  for (int n = 1; n < argc; ++n) {
    const std::string arg = argv[n];
    const bool hasValue = n + 1 < argc;
    if (arg == "--seconds" && hasValue) {
      seconds = std::atof(argv[++n]);
    } else if (arg == "--convert" && hasValue) {
      convert = argv[++n];
    } else if (arg == "--mode" && hasValue) {
      mode = argv[++n];
    } else if (arg == "--hash-input") {
      hashOutput = false;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] | --convert FILE --mode one|stitched|pipeline [--hash-input]\n",
                   argv[0]);
      return 2;
    }
  }
  if (convert.empty()) return MeasureKernels(seconds);
  const CipherStream::Mode chosen = mode == "one"        ? CipherStream::Mode::OneThread
                                    : mode == "pipeline" ? CipherStream::Mode::Pipeline
                                                         : CipherStream::Mode::Stitched;
  return Convert(convert, chosen, hashOutput);
}
