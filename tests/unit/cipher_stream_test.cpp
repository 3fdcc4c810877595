// The piecewise cipher gives the whole-file RC4 and MD5 for every size, on one thread or more.
#include <gtest/gtest.h>

#include <random>

#include "engine/cipher_stream.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(CipherStream, EverySizeAndThreadCountGivesTheWholeFileResult) {
  TempFolder folder;
  std::mt19937 random(1);
  const std::size_t piece = CipherStream::kPieceSize;
  std::string data(5 * piece + 3, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (unsigned threads : {1u, 2u}) {
    CipherStream stream(threads);  // one stream for many files, as a job uses it
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 2 * piece + 1, 4 * piece,
                             5 * piece + 3}) {
      const std::string plain = data.substr(0, size);
      for (bool hashOutput : {true, false}) {
        WriteFile(folder / "in", plain);
        std::filesystem::remove(folder.path() / "out");
        platform::File input = platform::File::OpenForReading(folder / "in");
        platform::File output = platform::File::CreateNew(folder / "out");
        Rc4 rc4("key");
        Md5 md5;
        std::uint64_t total = 99;
        std::atomic<bool> stop{false};
        ASSERT_EQ(stream.Run(input, output, rc4, md5, hashOutput, stop, total), CipherStream::Result::Done);
        output.Close();
        const Bytes expected = Rc4Transform(Bytes(plain.begin(), plain.end()), "key");
        const std::string written = ReadFile(folder / "out");
        ASSERT_EQ(written, std::string(expected.begin(), expected.end())) << threads << " threads, " << size;
        ASSERT_EQ(total, size);
        const Text digest = DigestHex(md5.Final());
        ASSERT_EQ(digest, hashOutput ? DigestText(expected) : DigestText(plain.data(), plain.size()));
      }
    }
  }
}

TEST(CipherStream, FailuresAndStopsAreReported) {
  TempFolder folder;
  WriteFile(folder / "in", std::string(3 * CipherStream::kPieceSize + 5, 'x'));
  for (unsigned threads : {1u, 2u}) {
    CipherStream stream(threads);
    Rc4 rc4("key");
    Md5 md5;
    std::uint64_t total = 0;
    std::atomic<bool> stop{false};
    {
      platform::File input = platform::File::OpenForReading(folder / "in");
      platform::File readOnly = platform::File::OpenForReading(folder / "in");  // writes fail
      EXPECT_EQ(stream.Run(input, readOnly, rc4, md5, true, stop, total), CipherStream::Result::WriteFailed);
    }
    {
      platform::File input = platform::File::OpenForReading(folder / "in");
      std::filesystem::remove(folder.path() / "out");
      platform::File output = platform::File::CreateNew(folder / "out");
      stop = true;
      EXPECT_EQ(stream.Run(input, output, rc4, md5, true, stop, total), CipherStream::Result::Stopped);
      stop = false;
    }
  }
}

}  // namespace
}  // namespace qerith
