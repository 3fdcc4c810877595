// The version name of the system the tests run on, from its real queries.
#include "intake/win32/system_version_name.h"

#include <gtest/gtest.h>

#include "intake/system_version_name.h"
#include "platform/win32/windows_api.h"

namespace qerith::win32 {
namespace {

// The same facts, asked here straight from the system.
VersionFacts FactsAskedHere() {
  OSVERSIONINFOEXA record{};
  // GetVersionExA reads this size to tell the extended record from the shorter one, so it must be
  // set before the call; the product type and suite mask exist only in the extended form.
  record.dwOSVersionInfoSize = sizeof record;
  VersionFacts facts;
  facts.recordRead = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record)) != 0;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  using Numbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  using ProductInfo = BOOLEAN(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
  // ntdll is mapped into every Win32 process, so this handle takes no reference and needs no
  // release.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto numbers = reinterpret_cast<Numbers>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
  auto productInfo = reinterpret_cast<ProductInfo>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetProductInfo")));
  DWORD major = 0, minor = 0, build = 0;
  numbers(&major, &minor, &build);
  // Taken from ntdll rather than from the record, because GetVersionExA may report an older
  // version to a program whose manifest does not name the running one.
  facts.major = major;
  facts.minor = minor;
  facts.productType = record.wProductType;
  facts.suiteMask = record.wSuiteMask;
  facts.processorArchitecture = system.wProcessorArchitecture;
  // Captures by value, since the function runs after these locals are gone.
  facts.productTypeNumber = [=] {
    DWORD number = 0;
    productInfo(major, minor, 0, 0, &number);
    return static_cast<std::uint32_t>(number);
  };
  facts.serverR2Metric = [] { return GetSystemMetrics(SM_SERVERR2); };
  facts.productName = [] {
    char name[256] = {};
    // In bytes, terminator included; a missing value leaves the zeroed buffer, hence an empty
    // text.
    DWORD size = sizeof name;
    RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", RRF_RT_REG_SZ,
                 nullptr, name, &size);
    return Text(name);
  };
  return facts;
}

TEST(SystemVersionNameForReal, ItIsTheNameOfTheFactsThisSystemReports) {
  const Text name = SystemVersionName();
  const VersionFacts facts = FactsAskedHere();
  ASSERT_TRUE(facts.recordRead);
  EXPECT_EQ(name, SystemVersionNameOf(facts));
  EXPECT_FALSE(name.empty());
  // Compares just the first 10 characters, so "Windows XP Professional" would fail too.
  EXPECT_NE(name.compare(0, 10, "Windows XP"), 0) << name;  // Wine poses as a later Windows
}

}  // namespace
}  // namespace qerith::win32
