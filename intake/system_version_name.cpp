/*
 * Turns reported version numbers into a Windows display name. A base name is chosen from the major
 * and minor numbers first; for major 6 and later the product type number can then overrule it. No
 * state is kept between calls, and a query that was left unset is treated as having no answer.
 */
#include "intake/system_version_name.h"

#include <string>

#include "common/system_texts.h"
#include "platform/encoding.h"

namespace qerith {
namespace {

constexpr std::uint8_t kDesktop = 1;  // VER_NT_WORKSTATION
constexpr std::uint16_t kStorageServerSuite = 0x2000;
constexpr std::uint16_t kHomeServerSuite = 0x8000;
constexpr std::uint16_t kArchitectureX64 = 9;

Text BaseName(const VersionFacts& facts) {
  const bool desktop = facts.productType == kDesktop;
  switch (facts.major) {
    case 10:
      if (facts.minor != 0) return Text();
      if (desktop) return "Windows 10";
      return facts.productName ? facts.productName() : Text();
    case 6:
      switch (facts.minor) {
        case 0:
          return desktop ? "Windows Vista" : "Windows Server 2008";
        case 1:
          return desktop ? "Windows 7" : "Windows Server 2008 R2";
        case 2:
          return desktop ? "Windows 8" : "Windows Server 2012";
        case 3:
          return desktop ? "Windows 8.1" : "Windows Server 2012 R2";
        default:
          return Text();
      }
    case 5:
      switch (facts.minor) {
        case 0:
          return "Windows 2000";
        case 1:
          return "Windows XP";
        case 2:
          // The first match wins: with a nonzero metric the suite bits no longer count, and a 5.2
          // desktop on x64 gets its XP name only when neither suite bit is set.
          if (facts.serverR2Metric && facts.serverR2Metric() != 0) return "Windows Server 2003 R2, ";
          if ((facts.suiteMask & kStorageServerSuite) != 0) return "Windows Storage Server 2003";
          if ((facts.suiteMask & kHomeServerSuite) != 0) return "Windows Home Server";
          if (desktop && facts.processorArchitecture == kArchitectureX64) return "Windows XP Professional x64 Edition";
          return "Windows Server 2003, ";
        default:
          return Text();
      }
    case 4:
      return facts.minor == 10 ? Text("Windows 98") : Text();
    default:
      return Text();
  }
}

}  // namespace

bool IsKnownProductType(std::uint32_t number) {
  if (number >= 1 && number <= 23) return number != 5;
  return number == 25 || number == 48 || number == 121;
}

Text SystemVersionNameOf(const VersionFacts& facts) {
  if (!facts.recordRead) return Text();
  Text name = BaseName(facts);
  if (facts.major >= 6) {
    // An unset query gives 0, which is not a known type, so 6.1 then ends as the prefix followed
    // by "6.1" instead of "Windows 7".
    const std::uint32_t number = facts.productTypeNumber ? facts.productTypeNumber() : 0;
    if (!IsKnownProductType(number)) {
      // This replaces an empty base name too; with a known type, 6.4 stays empty.
      name = platform::SystemTextFromUtf8(texts::kVersionFailurePrefix) + std::to_string(facts.major) + "." +
             std::to_string(facts.minor);
    }
  }
  return name;
}

}  // namespace qerith
