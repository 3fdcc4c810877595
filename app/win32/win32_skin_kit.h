#pragma once
// The skin kit of the Windows program: the library SkinH_EL.dll, which the program carries as
// data. It is written into the system folder when the program's folder has none, and its two
// functions are bound by name at their first call, from the program's folder first. When it
// can be neither written nor bound the program goes on without a skin.
#include <cstdint>
#include <span>

#include "app/skin_kit.h"
#include "text/text.h"

namespace qerith::win32 {

// The kit's module as the program carries it (its resource IDR_SKIN_KIT); empty when missing.
std::span<const std::uint8_t> EmbeddedSkinKit();

class Win32SkinKit final : public SkinKit {
 public:
  // `module`: the bytes to write. `programFolder` is looked in for a file or folder of the kit's
  // name and `systemFolder` (ending in a backslash) is written to; `library` is the name bound.
  Win32SkinKit(std::span<const std::uint8_t> module, Text programFolder, Text systemFolder,
               const char* library = kLibraryName);

  // The first time: PrepareModule, then SkinH_Attach. Then SkinH_AttachRes with the skin's
  // block, an empty text and three zeros.
  void Apply(const Skin& skin) override;

  // Writes the module to systemFolder + "\\SkinH_EL.dll" (replacing what is there) unless the
  // program's folder has a file or folder of that name; the outcome is not reported.
  void PrepareModule();
  // The kit's own calls and results; 0 when the kit cannot be bound, and then nothing happens.
  int SkinH_Attach();
  int SkinH_AttachRes(const std::uint8_t* data, int size, const char* password, int a, int b, int c);

  static constexpr const char* kLibraryName = "SkinH_EL.dll";

 private:
  using AttachPointer = int(__stdcall*)();
  using AttachResPointer = int(__stdcall*)(const std::uint8_t* data, int size, const char* password, int a, int b,
                                           int c);
  template <typename Pointer>
  Pointer Bind(const char* operation, Pointer& kept);

  std::span<const std::uint8_t> module_;
  Text programFolder_;
  Text systemFolder_;
  const char* library_;
  AttachPointer attach_ = nullptr;
  AttachResPointer attachRes_ = nullptr;
  bool attached_ = false;
};

}  // namespace qerith::win32
