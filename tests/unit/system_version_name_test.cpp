// The Windows version name from made-up facts: the whole table, the failure text, and which
// queries each version asks.
#include "intake/system_version_name.h"

#include <gtest/gtest.h>

#include <string>

#include "common/system_texts.h"
#include "platform/encoding.h"

namespace qerith {
namespace {

constexpr std::uint8_t kDesktop = 1;
constexpr std::uint8_t kServer = 3;

// The queries made by Facts hold a reference to this object, so it must outlive the facts. Counts
// add up when one object serves several calls, so tests that check them use a new one.
struct Asked {
  int productType = 0, serverR2 = 0, productName = 0;
};

// Facts with answers to the three queries, counting how often each is asked.
VersionFacts Facts(std::uint32_t major, std::uint32_t minor, std::uint8_t productType, Asked& asked,
                   std::uint32_t productTypeNumber = 48, int serverR2 = 0, std::uint16_t suiteMask = 0,
                   std::uint16_t architecture = 0, Text productName = "Made-up Server 2099") {
  // The default product type number, 48, is a known one, so a case that does not set it gets past
  // the check made from major 6 on and reaches the table of names.
  VersionFacts facts;
  facts.recordRead = true;
  facts.major = major;
  facts.minor = minor;
  facts.productType = productType;
  facts.suiteMask = suiteMask;
  facts.processorArchitecture = architecture;
  // The counter is captured by reference so that the test sees it change, the answer by copy
  // because the parameter is gone once Facts returns.
  facts.productTypeNumber = [&asked, productTypeNumber] {
    ++asked.productType;
    return productTypeNumber;
  };
  facts.serverR2Metric = [&asked, serverR2] {
    ++asked.serverR2;
    return serverR2;
  };
  facts.productName = [&asked, productName] {
    ++asked.productName;
    return productName;
  };
  return facts;
}

// The expected failure text is the shared prefix followed by "major.minor", as in "10.0".
Text Failure(const std::string& numbers) {
  return platform::SystemTextFromUtf8(texts::kVersionFailurePrefix) + numbers;
}

TEST(SystemVersionName, EveryRowOfTheTable) {
  struct Row {
    std::uint32_t major, minor;
    std::uint8_t productType;
    Text expected;
  };
  // The rows without a name matter as much as the others: 10.1, 6.4 and 5.3 lie just past a known
  // minor version and must not fall back to the nearest name.
  const Row rows[] = {
      {10, 0, kDesktop, "Windows 10"},
      {10, 0, kServer, "Made-up Server 2099"},  // the registry's "ProductName", whatever it says
      {10, 1, kDesktop, ""},
      {6, 0, kDesktop, "Windows Vista"},
      {6, 0, kServer, "Windows Server 2008"},
      {6, 1, kDesktop, "Windows 7"},
      {6, 1, kServer, "Windows Server 2008 R2"},
      {6, 2, kDesktop, "Windows 8"},
      {6, 2, kServer, "Windows Server 2012"},
      {6, 3, kDesktop, "Windows 8.1"},
      {6, 3, kServer, "Windows Server 2012 R2"},
      {6, 4, kDesktop, ""},
      {5, 0, kDesktop, "Windows 2000"},
      {5, 0, kServer, "Windows 2000"},
      {5, 1, kDesktop, "Windows XP"},
      {5, 2, kServer, "Windows Server 2003, "},  // with its final blank
      {5, 3, kDesktop, ""},
      {4, 10, kDesktop, "Windows 98"},
      {4, 0, kDesktop, ""},
      {3, 51, kDesktop, ""},
      {11, 0, kDesktop, ""},  // a known product type and no row: the empty text
  };
  for (const Row& row : rows) {
    Asked asked;
    // The product type is an 8-bit integer, which a stream would print as a character, hence the
    // int.
    EXPECT_EQ(SystemVersionNameOf(Facts(row.major, row.minor, row.productType, asked)), row.expected)
        << row.major << "." << row.minor << " type " << int(row.productType);
  }
}

TEST(SystemVersionName, WindowsServer2003AndItsRelatives) {
  struct Row {
    int serverR2;
    std::uint16_t suiteMask;
    std::uint8_t productType;
    std::uint16_t architecture;
    Text expected;
  };
  // The order of the rules shows where several fit. The first row also has the 0x2000 bit and a
  // desktop with architecture 9, yet R2 wins; the second has both suite bits, and 0x2000 wins over
  // 0x8000. The x64 name needs both the desktop type and architecture 9, so the last two rows each
  // lack one of them.
  const Row rows[] = {
      {1, 0x2000, kDesktop, 9, "Windows Server 2003 R2, "},  // R2 comes first
      {0, 0x2000 | 0x8000, kServer, 0, "Windows Storage Server 2003"},
      {0, 0x8000, kServer, 0, "Windows Home Server"},
      {0, 0, kDesktop, 9, "Windows XP Professional x64 Edition"},
      {0, 0, kDesktop, 0, "Windows Server 2003, "},  // a desktop without x64
      {0, 0, kServer, 9, "Windows Server 2003, "},
  };
  for (const Row& row : rows) {
    Asked asked;
    // The product type number passed here is 0, an unknown one, so a check of it for 5.2 would
    // turn these names into the failure text.
    EXPECT_EQ(
        SystemVersionNameOf(Facts(5, 2, row.productType, asked, 0, row.serverR2, row.suiteMask, row.architecture)),
        row.expected);
    EXPECT_EQ(asked.serverR2, 1);
    EXPECT_EQ(asked.productType, 0);  // only from major 6 on
  }
}

TEST(SystemVersionName, AnUnknownProductTypeFromMajorSixOnGivesTheFailureText) {
  for (std::uint32_t number = 0; number <= 130; ++number) {
    // The known numbers are 1 to 23 without 5, and 25, 48 and 121. Running from 0 to 130 also
    // tests the gaps between them and the numbers past the last.
    const bool known = (number >= 1 && number <= 23 && number != 5) || number == 25 || number == 48 || number == 121;
    EXPECT_EQ(IsKnownProductType(number), known) << number;
  }
  Asked asked;
  EXPECT_EQ(SystemVersionNameOf(Facts(10, 0, kDesktop, asked, 101)), Failure("10.0"));
  // With a known type 6.4 gives the empty text, as the table test shows; the failure text here
  // means that the type is checked before the table.
  EXPECT_EQ(SystemVersionNameOf(Facts(6, 4, kDesktop, asked, 0)), Failure("6.4"));  // no number at all
  EXPECT_EQ(SystemVersionNameOf(Facts(6, 1, kDesktop, asked, 28)), Failure("6.1"));
  // 5 is the gap inside the range 1 to 23, so a plain range check would let it through. The next
  // line has the same version with a known number and gets its name.
  EXPECT_EQ(SystemVersionNameOf(Facts(6, 1, kDesktop, asked, 5)), Failure("6.1"));
  EXPECT_EQ(SystemVersionNameOf(Facts(6, 1, kDesktop, asked, 121)), "Windows 7");
  // Before major 6 the number is not asked, so nothing fails.
  Asked older;
  EXPECT_EQ(SystemVersionNameOf(Facts(5, 1, kDesktop, older, 0)), "Windows XP");
  EXPECT_EQ(older.productType, 0);
  // The failure text is the one the program shows nowhere but compares: it never reads "Windows XP".
  EXPECT_NE(Failure("10.0").compare(0, 10, "Windows XP"), 0);
}

TEST(SystemVersionName, EachQueryIsAskedOnlyWhereItsVersionNeedsIt) {
  Asked desktop10;
  // The name is dropped, as only the counters matter here.
  SystemVersionNameOf(Facts(10, 0, kDesktop, desktop10));
  EXPECT_EQ(desktop10.productName, 0);
  EXPECT_EQ(desktop10.serverR2, 0);
  EXPECT_EQ(desktop10.productType, 1);

  Asked server10;
  SystemVersionNameOf(Facts(10, 0, kServer, server10));
  EXPECT_EQ(server10.productName, 1);

  Asked xp;
  SystemVersionNameOf(Facts(5, 1, kDesktop, xp));
  // The counters never go below zero, so a sum of 0 means that none of the three was asked.
  EXPECT_EQ(xp.productName + xp.serverR2 + xp.productType, 0);
}

TEST(SystemVersionName, AFailedVersionQueryGivesTheEmptyTextAndAsksNothing) {
  Asked asked;
  // The unknown product type 0 would give the failure text for 6.1 if it were looked at, so the
  // empty text shows that the unread record is dealt with first.
  VersionFacts facts = Facts(6, 1, kDesktop, asked, 0);
  facts.recordRead = false;
  EXPECT_EQ(SystemVersionNameOf(facts), "");
  EXPECT_EQ(asked.productType, 0);
}

}  // namespace
}  // namespace qerith
