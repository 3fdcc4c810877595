/*
 * Finds the skin kit's bytes in the program's resources, puts them on disk as a library when
 * needed, and calls that library through pointers looked up by name. Apply drives the sequence:
 * the module is prepared before the first kit call because that call starts the lookup, and the
 * pointers found are kept in the object for later calls.
 */
#include "app/win32/win32_skin_kit.h"

#include <utility>

#include "app/skin_format.h"
#include "app/win32/resource_ids.h"
#include "common/whole_file.h"
#include "platform/files.h"
#include "platform/win32/bound_function.h"
#include "platform/win32/kernel32.h"

namespace qerith::win32 {

namespace k32 = platform::win32::kernel32;

std::span<const std::uint8_t> EmbeddedSkinKit() {
  HMODULE program = ::GetModuleHandleA(nullptr);
  HRSRC found = k32::FindResourceW(program, MAKEINTRESOURCEW(IDR_SKIN_KIT), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = k32::LoadResource(program, found);
  const DWORD size = k32::SizeofResource(program, found);
  const void* bytes = loaded != nullptr ? k32::LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return {};
  // The span views the program's own mapped image, so nothing is copied or freed here and the
  // bytes stay valid while the program runs.
  return {static_cast<const std::uint8_t*>(bytes), size};
}

Win32SkinKit::Win32SkinKit(std::span<const std::uint8_t> module, Text programFolder, Text systemFolder,
                           const char* library)
    : module_(module),
      programFolder_(std::move(programFolder)),
      systemFolder_(std::move(systemFolder)),
      library_(library) {}

void Win32SkinKit::Apply(const Skin& skin) {
  // The flag is set whatever SkinH_Attach returns, so a kit that could not be bound is not
  // prepared or attached again by later calls.
  if (!attached_) {
    PrepareModule();
    SkinH_Attach();
    attached_ = true;
  }
  const std::string block = FormatSkinBlock(skin);
  SkinH_AttachRes(reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<int>(block.size()), "", 0, 0, 0);
}

void Win32SkinKit::PrepareModule() {
  const Text name = library_;
  if (platform::KindOfPath(programFolder_ + "\\" + name) != platform::PathKind::Missing) return;
  // The folder ends in a backslash and the name is joined with another one: Windows reads the
  // two as one separator.
  WriteWholeFile(systemFolder_ + "\\" + name, Bytes(module_.begin(), module_.end()));
}

template <typename Pointer>
Pointer Win32SkinKit::Bind(const char* operation, Pointer& kept) {
  // A null result is not remembered as a failure: the next call through the same member searches
  // again. Pointer is deduced from that member, so the cast yields its exact signature and calling
  // convention.
  if (kept == nullptr) {
    // Unlike the system's operations, a kit that cannot be found does not end the program.
    kept = reinterpret_cast<Pointer>(
        platform::win32::FindOperation(library_, operation, platform::win32::LibraryPlace::ProgramFolderFirst));
  }
  return kept;
}

int Win32SkinKit::SkinH_Attach() {
  AttachPointer attach = Bind("SkinH_Attach", attach_);
  return attach != nullptr ? attach() : 0;
}

int Win32SkinKit::SkinH_AttachRes(const std::uint8_t* data, int size, const char* password, int a, int b, int c) {
  AttachResPointer attachRes = Bind("SkinH_AttachRes", attachRes_);
  return attachRes != nullptr ? attachRes(data, size, password, a, b, c) : 0;
}

}  // namespace qerith::win32
