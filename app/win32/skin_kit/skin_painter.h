#pragma once
// How the kit draws in a skin: the frame and caption of a window, push buttons, check boxes and
// group boxes, each in the colours of the skin block.
#include <windows.h>

#include "app/skin_format.h"

namespace qerith::skin_kit {

// The brushes and fonts of one skin, made once when the skin is given.
class Palette {
 public:
  explicit Palette(const Skin& skin);
  ~Palette();
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  const Skin& skin() const { return skin_; }
  static COLORREF Colour(const SkinColour& colour) { return RGB(colour.red, colour.green, colour.blue); }

  HBRUSH face = nullptr, field = nullptr, button = nullptr, accent = nullptr, frame = nullptr;
  HBRUSH caption = nullptr, inactiveCaption = nullptr;
  HFONT captionFont = nullptr, smallCaptionFont = nullptr;

 private:
  Skin skin_;
};

// The frame of a top-level window with a caption: its border and its title bar with the
// title and the glyphs of its caption buttons, over what the system drew.
void PaintFrame(HWND window, const Palette& palette, bool active);
// The client area of a control, into `context` (from BeginPaint).
void PaintPushButton(HWND button, HDC context, const Palette& palette);
void PaintCheckBox(HWND box, HDC context, const Palette& palette);
void PaintGroupBox(HWND group, HDC context, const Palette& palette);

}  // namespace qerith::skin_kit
