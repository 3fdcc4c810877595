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
  // The first skin also takes over the drawing of the application's windows.
  void Apply(const Skin& skin) override;

  const std::optional<Skin>& AppliedSkin() const { return applied_; }

 private:
  std::optional<Skin> applied_;
};

QPalette PaletteOf(const Skin& skin);
QString StyleSheetOf(const Skin& skin);

}  // namespace qerith::qt
