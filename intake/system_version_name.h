#pragma once
// The display name of a Windows version ("Windows 7", "Windows Server 2003, ", ...), worked
// out from what the system reports. The drop receiver compares its first 10 bytes with
// "Windows XP": XP has no message filter to open.
#include <cstdint>
#include <functional>

#include "text/text.h"

namespace qerith {

// What the system reports, as the name needs it. The three queries are asked only where a
// version needs them (and at most once): the product type number for major 6 and later, the
// server R2 metric for 5.2, the registry's "ProductName" for a 10.0 server.
struct VersionFacts {
  bool recordRead = false;                           // the version record could be read; nothing else counts otherwise
  std::uint8_t productType = 0;                      // of the record: 1 is a desktop system, anything else a server
  std::uint16_t suiteMask = 0;                       // of the record
  std::uint32_t major = 0, minor = 0;                // the system's true numbers (they replace the record's)
  std::uint16_t processorArchitecture = 0;           // 9 is x64
  std::function<std::uint32_t()> productTypeNumber;  // 0 when the system gives none
  std::function<int()> serverR2Metric;               // nonzero on Windows Server 2003 R2
  std::function<Text()> productName;                 // empty when missing
};

// Whether the product type number is one the name knows (1 to 4, 6 to 23, 25, 48, 121).
bool IsKnownProductType(std::uint32_t number);

// The name for the facts: a base name from the version numbers, the failure text "获取失败，
// 请检查版本:" with major.minor for major 6 and later with an unknown product type number, or
// the empty text. In the system's multibyte encoding (the registry's name as it came).
Text SystemVersionNameOf(const VersionFacts& facts);

}  // namespace qerith
