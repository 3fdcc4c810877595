// A file's digest read in pieces is the digest of its whole content, across the pieces' edges,
// and that of no bytes where the file cannot be read.
#include <gtest/gtest.h>

#include "common/md5.h"
#include "common/whole_file.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

TEST(DigestTextOfFileTest, IsTheDigestOfTheWholeContent) {
  test::TempFolder folder;
  for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300001u}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 131 + i / 977);
    test::WriteFile(folder / "file", content);
    EXPECT_EQ(DigestTextOfFile(folder / "file"), DigestText(content.data(), content.size()));
  }
  EXPECT_EQ(DigestTextOfFile(folder / "missing"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(DigestTextOfFile(folder.path().string()), "d41d8cd98f00b204e9800998ecf8427e") << "a folder";
}

}  // namespace
}  // namespace qerith
