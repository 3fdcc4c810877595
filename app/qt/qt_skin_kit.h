#pragma once
// The skin kit of the Linux program: it draws every window of the program in a skin block's
// colours, through the application's style, palette and style sheet. Nothing is written to
// disk and no library is loaded.
#include <QPalette>
#include <QString>
#include <optional>

#include "app/skin_format.h"
#include "app/skin_kit.h"

namespace qerith::qt {

class QtSkinKit final : public SkinKit {
 public:
  // Takes over the drawing of the application's windows.
  int SkinH_Attach() override;
  // Draws the windows in the skin that the block describes; 0 (and no change) when the kit is
  // not attached or the block is not a skin.
  int SkinH_AttachRes(const std::uint8_t* data, int size, const char* password, int a, int b, int c) override;

  const std::optional<Skin>& AppliedSkin() const { return applied_; }

 private:
  bool attached_ = false;
  std::optional<Skin> applied_;
};

QPalette PaletteOf(const Skin& skin);
QString StyleSheetOf(const Skin& skin);

}  // namespace qerith::qt
