/*
 * Gathers what Windows reports about itself into VersionFacts and leaves the choice of a name to
 * SystemVersionNameOf. Plain values are read at once; the product type number, the server metric
 * and the registry name are handed over as callables, so that they cost nothing unless called. A
 * failed read of the version record ends the work early with an empty text.
 */
#include "intake/win32/system_version_name.h"

#include <algorithm>
#include <string>

#include "intake/system_version_name.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/ntdll.h"
#include "platform/win32/user32.h"

namespace qerith::win32 {
namespace {

namespace w = platform::win32;

constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kProductNameValue[] = "ProductName";

// The registry's "ProductName" as the system's multibyte text; empty when missing or unreadable.
Text RegistryProductName() {
  HKEY key = nullptr;
  if (w::advapi32::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return Text();
  }
  Text name;
  DWORD type = 0;
  DWORD size = 0;
  // This query passes no buffer and only learns the type and size, so that the second one can read
  // into a buffer that fits.
  if (w::advapi32::RegQueryValueExA(key, kProductNameValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    std::string buffer(size, '\0');
    if (w::advapi32::RegQueryValueExA(key, kProductNameValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                      &size) == ERROR_SUCCESS) {
      buffer.resize(std::min<std::size_t>(size, buffer.size()));
      // The registry may hold a string without its zero; c_str() then ends it at the buffer's end.
      name = Text(buffer.c_str());  // up to its terminating zero
    }
  }
  w::advapi32::RegCloseKey(key);
  return name;
}

}  // namespace

Text SystemVersionName() {
  OSVERSIONINFOEXA record{};
  record.dwOSVersionInfoSize = sizeof record;  // 156 bytes: the extended record
  VersionFacts facts;
  facts.recordRead = w::kernel32::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record)) != 0;
  if (!facts.recordRead) return Text();
  SYSTEM_INFO system{};
  w::kernel32::GetSystemInfo(&system);
  DWORD major = 0, minor = 0, build = 0;
  // GetVersionExA may report an older version to a program whose manifest does not name the
  // running one, so the numbers come from here.
  w::ntdll::RtlGetNtVersionNumbers(&major, &minor, &build);
  facts.productType = record.wProductType;
  facts.suiteMask = record.wSuiteMask;
  facts.major = major;
  facts.minor = minor;
  facts.processorArchitecture = system.wProcessorArchitecture;
  facts.productTypeNumber = [major, minor] {
    DWORD number = 0;
    w::ntdll::RtlGetProductInfo(major, minor, 0, 0, &number);
    return static_cast<std::uint32_t>(number);
  };
  facts.serverR2Metric = [] { return w::user32::GetSystemMetrics(SM_SERVERR2); };
  facts.productName = RegistryProductName;
  return SystemVersionNameOf(facts);
}

}  // namespace qerith::win32
