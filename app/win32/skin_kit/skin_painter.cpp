/*
 * Draws captioned window frames, push buttons, check boxes and group boxes with GDI, in the
 * colours of a Palette, which holds a copy of the skin and the brushes and fonts made for it.
 * Nothing about a window is kept between calls: its text, styles, focus and check state are read
 * from it anew. PaintFrame gets its own device context for the whole window, while the control
 * painters draw into the one they are given. The order of drawing matters, as later steps paint
 * over earlier ones.
 */
#include "app/win32/skin_kit/skin_painter.h"

#include <algorithm>
#include <string>

namespace qerith::skin_kit {
namespace {

// The halfway colour, each channel averaged with the fraction dropped: 255 and 0 give 127. It
// serves for faint glyphs, disabled text and the inactive caption.
COLORREF Blend(const SkinColour& a, const SkinColour& b) {
  return RGB((a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2);
}

std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One more than the length, for the terminator that GetWindowTextW writes. The resize below cuts
  // the text to what was really copied, so an empty or failed read gives an empty string.
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int read = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(read, 0)));
  return text;
}

// Null when the control uses the system font; SelectedObjects::Font then leaves the context's font
// alone.
HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)); }

// Keeps a device context's pen, brush and font as they were.
class SelectedObjects {
 public:
  explicit SelectedObjects(HDC context) : context_(context) {}
  ~SelectedObjects() {
    if (pen_ != nullptr) SelectObject(context_, pen_);
    if (brush_ != nullptr) SelectObject(context_, brush_);
    if (font_ != nullptr) SelectObject(context_, font_);
  }
  SelectedObjects(const SelectedObjects&) = delete;
  SelectedObjects& operator=(const SelectedObjects&) = delete;
  void Pen(HGDIOBJ pen) { Keep(pen_, SelectObject(context_, pen)); }
  void Brush(HGDIOBJ brush) { Keep(brush_, SelectObject(context_, brush)); }
  void Font(HGDIOBJ font) {
    if (font != nullptr) Keep(font_, SelectObject(context_, font));
  }

 private:
  // Only the first object replaced is kept: when pen A and then pen B are selected over the
  // context's own, pen_ stays the context's own and never becomes A.
  static void Keep(HGDIOBJ& kept, HGDIOBJ previous) {
    if (kept == nullptr) kept = previous;
  }
  HDC context_;
  HGDIOBJ pen_ = nullptr, brush_ = nullptr, font_ = nullptr;
};

// A pen that is deleted with this object.
class OwnPen {
 public:
  OwnPen(int width, COLORREF colour) : pen_(CreatePen(PS_SOLID, width, colour)) {}
  ~OwnPen() {
    if (pen_ != nullptr) DeleteObject(pen_);
  }
  OwnPen(const OwnPen&) = delete;
  OwnPen& operator=(const OwnPen&) = delete;
  HPEN get() const { return pen_; }

 private:
  HPEN pen_;
};

void Line(HDC context, int x1, int y1, int x2, int y2) {
  MoveToEx(context, x1, y1, nullptr);
  LineTo(context, x2, y2);
}

// FrameRect draws a border one unit thick, so a thicker one is built from nested frames, each a
// pixel further in: width 3 on 100 by 50 frames 100x50, 98x48 and 96x46. `area` is a copy, so the
// caller's rectangle does not shrink. The loop ends early once a side is 2 or less.
void FrameLines(HDC context, RECT area, int width, HBRUSH brush) {
  for (int i = 0; i < width && area.right - area.left > 2 && area.bottom - area.top > 2; ++i) {
    FrameRect(context, &area, brush);
    InflateRect(&area, -1, -1);
  }
}

}  // namespace

Palette::Palette(const Skin& skin) : skin_(skin) {
  face = CreateSolidBrush(Colour(skin.face));
  field = CreateSolidBrush(Colour(skin.field));
  button = CreateSolidBrush(Colour(skin.button));
  accent = CreateSolidBrush(Colour(skin.accent));
  frame = CreateSolidBrush(Colour(skin.frame));
  caption = CreateSolidBrush(Colour(skin.caption));
  inactiveCaption = CreateSolidBrush(Blend(skin.caption, skin.face));
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
    metrics.cbSize = sizeof metrics - sizeof metrics.iPaddedBorderWidth;  // before Vista
    // When both sizes are refused, the caption fonts stay null and titles are drawn in the font
    // the context already has.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return;
  }
  captionFont = CreateFontIndirectW(&metrics.lfCaptionFont);
  smallCaptionFont = CreateFontIndirectW(&metrics.lfSmCaptionFont);
}

Palette::~Palette() {
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(face), static_cast<HGDIOBJ>(field), static_cast<HGDIOBJ>(button),
                         static_cast<HGDIOBJ>(accent), static_cast<HGDIOBJ>(frame), static_cast<HGDIOBJ>(caption),
                         static_cast<HGDIOBJ>(inactiveCaption), static_cast<HGDIOBJ>(captionFont),
                         static_cast<HGDIOBJ>(smallCaptionFont)}) {
    if (object != nullptr) DeleteObject(object);
  }
}

void PaintFrame(HWND window, const Palette& palette, bool active) {
  if (!IsWindow(window)) return;
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG extendedStyle = GetWindowLongW(window, GWL_EXSTYLE);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; a window with a border alone has one of
  // them, so both must be compared.
  if ((style & WS_CAPTION) != WS_CAPTION) return;
  HDC context = GetWindowDC(window);
  if (context == nullptr) return;
  const Skin& skin = palette.skin();

  RECT outer{};
  GetWindowRect(window, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  RECT client{};
  GetClientRect(window, &client);
  // A window context counts from the window's own corner, so the client area goes to screen
  // coordinates and then back by the window's position: a window at 100,100 whose client area
  // starts at 108,131 on the screen gives 8,31.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -outer.left, -outer.top);

  const bool tool = (extendedStyle & WS_EX_TOOLWINDOW) != 0;
  const bool sizing = (style & WS_THICKFRAME) != 0;
  const int frameX = GetSystemMetrics(sizing ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME);
  const int frameY = GetSystemMetrics(sizing ? SM_CYSIZEFRAME : SM_CYFIXEDFRAME);
  const int captionHeight = std::max(GetSystemMetrics(tool ? SM_CYSMCAPTION : SM_CYCAPTION) - 1, 1);
  RECT caption{frameX, frameY, width - frameX, std::min(frameY + captionHeight, static_cast<int>(client.top))};

  // Only the frame: the client area belongs to the window.
  ExcludeClipRect(context, client.left, client.top, client.right, client.bottom);
  RECT whole{0, 0, width, height};
  FillRect(context, &whole, palette.face);
  FillRect(context, &caption, active ? palette.caption : palette.inactiveCaption);
  // After both fills, which would otherwise cover the border.
  FrameLines(context, whole, std::max(skin.frameWidth, 1), palette.frame);

  // The caption buttons, right to left, where the system places them: close, then maximize
  // and minimize (the one that the window lacks drawn faint).
  const int buttonWidth = std::max(GetSystemMetrics(tool ? SM_CXSMSIZE : SM_CXSIZE) - 2, 6);
  const int buttonHeight = std::max(GetSystemMetrics(tool ? SM_CYSMSIZE : SM_CYSIZE) - 4, 6);
  const int buttonTop = caption.top + (caption.bottom - caption.top - buttonHeight) / 2;
  // The edge from which the next glyph is placed; it moves left with each button and at last
  // bounds the title.
  int right = caption.right - 2;
  SelectedObjects kept(context);
  OwnPen glyph(std::max(1, buttonHeight / 8), Palette::Colour(skin.captionText));
  OwnPen faint(1, Blend(skin.captionText, skin.caption));
  if ((style & WS_SYSMENU) != 0) {
    kept.Pen(glyph.get());
    const int inset = buttonHeight / 4;
    const RECT box{right - buttonWidth + inset, buttonTop + inset, right - inset, buttonTop + buttonHeight - inset};
    Line(context, box.left, box.top, box.right, box.bottom);
    // LineTo leaves out its end point, hence the shift by one. In a box from 0 to 9 the first
    // stroke covers 0,0 to 8,8 and this one 8,0 to 0,8, so the cross is symmetrical.
    Line(context, box.right - 1, box.top, box.left - 1, box.bottom);
    right -= buttonWidth + 2;
    // Maximize and minimize come as a pair: either style bit makes room for both, and a tool
    // window gets neither.
    if (!tool && (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0) {
      kept.Pen((style & WS_MAXIMIZEBOX) != 0 ? glyph.get() : faint.get());
      kept.Brush(GetStockObject(NULL_BRUSH));
      Rectangle(context, right - buttonWidth + inset, buttonTop + inset, right - inset,
                buttonTop + buttonHeight - inset);
      right -= buttonWidth;
      kept.Pen((style & WS_MINIMIZEBOX) != 0 ? glyph.get() : faint.get());
      Line(context, right - buttonWidth + inset, buttonTop + buttonHeight - inset - 1, right - inset,
           buttonTop + buttonHeight - inset - 1);
      right -= buttonWidth;
    }
  }

  const std::wstring title = TextOf(window);
  // With little room the right edge stops at the left one, so the rectangle becomes empty and
  // never turns inside out.
  RECT textArea{caption.left + 6, caption.top, std::max(right - 4, static_cast<int>(caption.left) + 6), caption.bottom};
  kept.Font(tool ? palette.smallCaptionFont : palette.captionFont);
  SetBkMode(context, TRANSPARENT);
  SetTextColor(context, Palette::Colour(skin.captionText));
  // DT_NOPREFIX shows an ampersand in a title as it is; the controls' texts go without it, so
  // there it underlines the next letter.
  DrawTextW(context, title.c_str(), static_cast<int>(title.size()), &textArea,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
  ReleaseDC(window, context);
}

void PaintPushButton(HWND button, HDC context, const Palette& palette) {
  const Skin& skin = palette.skin();
  RECT area{};
  GetClientRect(button, &area);
  // The corners outside the rounded shape keep this colour.
  FillRect(context, &area, palette.face);

  const LRESULT state = SendMessageW(button, BM_GETSTATE, 0, 0);
  const bool pressed = (state & BST_PUSHED) != 0;
  const bool focused = GetFocus() == button;
  // The button types are numbers within the mask, not separate bits, so the masked value is
  // compared whole.
  const bool isDefault = (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  const bool enabled = IsWindowEnabled(button) != FALSE;
  const bool accent = enabled && (pressed || focused || isDefault);

  SelectedObjects kept(context);
  OwnPen outline(std::max(skin.frameWidth, 1), Palette::Colour(skin.frame));
  // A frame width of 0 means no outline here, though the pen above is still made one pixel wide.
  kept.Pen(skin.frameWidth > 0 ? outline.get() : GetStockObject(NULL_PEN));
  kept.Brush(accent ? palette.accent : palette.button);
  // RoundRect takes the width and height of the corner's whole ellipse, so a radius of 4 is passed
  // as 8.
  const int round = skin.cornerRadius * 2;
  RoundRect(context, area.left, area.top, area.right, area.bottom, round, round);

  const std::wstring text = TextOf(button);
  RECT textArea = area;
  if (pressed) OffsetRect(&textArea, 1, 1);
  kept.Font(FontOf(button));
  SetBkMode(context, TRANSPARENT);
  const SkinColour& ink = accent ? skin.accentText : skin.buttonText;
  // A disabled button is never accented, so its text is halfway between buttonText and button.
  SetTextColor(context, enabled ? Palette::Colour(ink) : Blend(ink, accent ? skin.accent : skin.button));
  DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &textArea, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void PaintCheckBox(HWND box, HDC context, const Palette& palette) {
  const Skin& skin = palette.skin();
  RECT area{};
  GetClientRect(box, &area);
  FillRect(context, &area, palette.face);

  // At most 13 pixels, less in a low control, and centred: a height of 20 puts the square 3 pixels
  // down.
  const int size = std::min(13, static_cast<int>(area.bottom - area.top));
  const int top = area.top + (area.bottom - area.top - size) / 2;
  RECT square{area.left, top, area.left + size, top + size};
  FillRect(context, &square, palette.field);
  FrameLines(context, square, std::max(skin.frameWidth, 1), palette.frame);

  SelectedObjects kept(context);
  if (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) {
    OwnPen tick(2, Palette::Colour(skin.accent));
    kept.Pen(tick.get());
    // For a square of 13 at 0,0 the tick runs from 3,6 down to 5,9 and up to 10,3.
    const POINT points[] = {{square.left + 3, square.top + size / 2},
                            {square.left + size / 2 - 1, square.bottom - 4},
                            {square.right - 3, square.top + 3}};
    Polyline(context, points, 3);
  }

  const std::wstring text = TextOf(box);
  RECT textArea{square.right + 4, area.top, area.right, area.bottom};
  kept.Font(FontOf(box));
  SetBkMode(context, TRANSPARENT);
  const bool enabled = IsWindowEnabled(box) != FALSE;
  SetTextColor(context, enabled ? Palette::Colour(skin.faceText) : Blend(skin.faceText, skin.face));
  DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &textArea, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (GetFocus() == box) {
    RECT measured = textArea;
    // DT_CALCRECT draws nothing and only fits the rectangle to the text. The height is then
    // centred by hand, so that the focus mark surrounds the text as drawn: 16 in an area of 20
    // starts 2 down.
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_CALCRECT);
    const LONG textHeight = measured.bottom - measured.top;
    measured.top = textArea.top + (textArea.bottom - textArea.top - textHeight) / 2;
    measured.bottom = measured.top + textHeight;
    InflateRect(&measured, 1, 1);
    // Drawn by XOR, so a second call on the same rectangle would erase it; the fill at the start
    // gives it a fresh ground.
    DrawFocusRect(context, &measured);
  }
}

void PaintGroupBox(HWND group, HDC context, const Palette& palette) {
  const Skin& skin = palette.skin();
  RECT area{};
  GetClientRect(group, &area);
  const std::wstring text = TextOf(group);
  SelectedObjects kept(context);
  kept.Font(FontOf(group));

  // The frame's top line runs through the middle of the caption, when there is one.
  SIZE measured{};
  // Needs the control's font selected first, as the extent depends on it.
  GetTextExtentPoint32W(context, text.empty() ? L"M" : text.c_str(), text.empty() ? 1 : static_cast<int>(text.size()),
                        &measured);
  RECT frame = area;
  if (!text.empty()) frame.top += measured.cy / 2;
  OwnPen outline(std::max(skin.frameWidth, 1), Palette::Colour(skin.frame));
  kept.Pen(outline.get());
  // With no fill, whatever lies inside the group stays; unlike the other control painters, this
  // one does not clear its area.
  kept.Brush(GetStockObject(NULL_BRUSH));
  const int round = skin.cornerRadius * 2;
  RoundRect(context, frame.left, frame.top, frame.right, frame.bottom, round, round);

  if (!text.empty()) {
    RECT textArea{area.left + 8, area.top, area.left + 8 + measured.cx + 4, area.top + measured.cy};
    // After the frame, so that this fill cuts a gap in its top line for the caption. A text 40
    // wide gets the strip from 8 to 52, which leaves 2 pixels on either side once centred.
    FillRect(context, &textArea, palette.face);
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, Palette::Colour(skin.faceText));
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &textArea, DT_SINGLELINE | DT_CENTER);
  }
}

}  // namespace qerith::skin_kit
