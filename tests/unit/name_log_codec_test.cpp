// The name log's file format: masked bytes as hexadecimal digits and a 9-character tag.
#include <gtest/gtest.h>

#include "common/system_texts.h"
#include "engine/name_log_codec.h"

namespace qerith {
namespace {

TEST(NameLogCodec, TagComesFromTheShippedDefaultPassword) {
  // MD5("30516948") = 75e2aec5aa3419ecac21d8d9989a987b; characters 3 to 11, upper case.
  EXPECT_EQ(LogTag(), "E2AEC5AA3");
  EXPECT_EQ(EncodeNameLog(""), "E2AEC5AA3");
  EXPECT_EQ(DecodeNameLog("E2AEC5AA3"), "");
}

TEST(NameLogCodec, EncodesMaskedBytesAsUpperCaseDigits) {
  // "A" (0x41) masked with 0x5A is 0x1B.
  EXPECT_EQ(EncodeNameLog("A"), "1B" + LogTag());
  Text all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const Text file = EncodeNameLog(all);
  EXPECT_EQ(file.size(), 2 * all.size() + 9);
  EXPECT_EQ(file.find_first_not_of("0123456789ABCDEF"), Text::npos);
  EXPECT_EQ(DecodeNameLog(file), all);
}

TEST(NameLogCodec, RefusesFilesThatAreNotOurs) {
  const Text body = EncodeNameLog("abc").substr(0, 6);
  EXPECT_FALSE(TryDecodeNameLog(""));
  EXPECT_FALSE(TryDecodeNameLog("E2AEC5AA"));          // shorter than a tag
  EXPECT_FALSE(TryDecodeNameLog(body + "e2aec5aa3"));  // the tag in lower case
  EXPECT_FALSE(TryDecodeNameLog(body + "0123456789"));
  EXPECT_EQ(DecodeNameLog(body + "e2aec5aa3"), "");
  EXPECT_EQ(TryDecodeNameLog(body + "E2AEC5AA3"), "abc");
}

TEST(NameLogCodec, ReadsDigitsLeniently) {
  // Lower-case digits decode like upper-case ones.
  EXPECT_EQ(DecodeNameLog("3b38" + LogTag()), DecodeNameLog("3B38" + LogTag()));
  // An odd count reads its last digit as a byte of its own: A, B, C gives AB and 0C.
  EXPECT_EQ(HexToBytes("ABC"), (Bytes{0xAB, 0x0C}));
  Text decoded = DecodeNameLog("ABC" + LogTag());
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(static_cast<std::uint8_t>(decoded[0]), 0xAB ^ kLogMask);
  EXPECT_EQ(static_cast<std::uint8_t>(decoded[1]), 0x0C ^ kLogMask);
  // Any character gives some value: nothing is refused.
  EXPECT_EQ(HexToBytes("zz").size(), 1u);
}

TEST(NameLogCodec, DecodingEndsAtAZeroByte) {
  // 5A unmasks to zero: the text ends before it.
  const Text file = BytesToHex(Bytes{'a' ^ kLogMask, 0x5A, 'b' ^ kLogMask}) + LogTag();
  EXPECT_EQ(DecodeNameLog(file), "a");
}

TEST(NameLogCodec, BytesToHexIsUpperCaseHighNibbleFirst) {
  EXPECT_EQ(BytesToHex(Bytes{0x00, 0x0F, 0xA5, 0xFF}), "000FA5FF");
  EXPECT_EQ(HexToBytes("000FA5FF"), (Bytes{0x00, 0x0F, 0xA5, 0xFF}));
}

TEST(NameLogCodec, RecordLayout) {
  const Text record = NameRecord("d41d8cd98f00b204e9800998ecf8427e", LogName("a.txt"));
  EXPECT_EQ(record, "d41d8cd98f00b204e9800998ecf8427e==a.txt\xB7\xD6\x23\xB8\xEE\x23\r\n");
}

TEST(NameLogCodec, NamesThatCannotComeBackWhole) {
  EXPECT_TRUE(NameSurvivesRecord(LogName("a.txt")));
  EXPECT_TRUE(NameSurvivesRecord(LogName("a==b [x] (*?).txt")));
  EXPECT_TRUE(NameSurvivesRecord(LogName("报告.txt")));
  EXPECT_FALSE(NameSurvivesRecord(LogName("")));
  EXPECT_FALSE(NameSurvivesRecord(LogName("a\nb")));
  EXPECT_FALSE(NameSurvivesRecord(LogName("a\rb")));
  EXPECT_FALSE(NameSurvivesRecord(LogName("a" + Text(texts::kRecordEndMarker) + "b")));
}

}  // namespace
}  // namespace qerith
