#pragma once
// The skin blocks: a text that begins with ".SHE 1" on its own line, followed by lines of
// key=value, for instance
//
//   .SHE 1
//   ; Azure, the skin of the main window
//   name=Azure
//   face=#e6eef7
//   ...
//
// Colours are "#" and six hexadecimal digits. Blank lines and lines that begin with ";" are
// comments; lines end in LF or CR LF; blanks around keys and values do not count. Keys that
// this reader does not know are skipped, so newer blocks stay readable; a known key may
// appear only once. Both programs read the same blocks: this is the one definition.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qerith {

struct SkinColour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const SkinColour&) const = default;
};

struct Skin {
  std::string name;        // "name": 1 to 64 bytes, no control characters
  SkinColour face;         // "face": the background of windows and dialogs
  SkinColour faceText;     // "face-text": text on the background (captions of check boxes)
  SkinColour field;        // "field": entry fields and lists
  SkinColour fieldText;    // "field-text"
  SkinColour button;       // "button"
  SkinColour buttonText;   // "button-text"
  SkinColour accent;       // "accent": selected items, the focused button
  SkinColour accentText;   // "accent-text"
  SkinColour frame;        // "frame": the lines of group boxes and window borders
  SkinColour caption;      // "caption": a window's title bar, where the kit draws it
  SkinColour captionText;  // "caption-text"
  int frameWidth = 1;      // "frame-width": 0 to 8 pixels, optional
  int cornerRadius = 0;    // "corner-radius": 0 to 16 pixels, optional
  bool operator==(const Skin&) const = default;
};

// The longest block a reader accepts.
inline constexpr std::size_t kMaxSkinBlockSize = 64 * 1024;

// Reads a skin block. nullopt when the bytes are not one: no ".SHE 1" line first, a zero byte,
// more than kMaxSkinBlockSize bytes, a line that is neither a comment nor key=value, a known
// key twice, a value out of its range, or a required key missing (all but the two optional
// sizes are required). Safe for any bytes.
std::optional<Skin> ParseSkinBlock(const std::uint8_t* data, std::size_t size);

// The block that ParseSkinBlock reads back as `skin` (names with control characters are not
// representable and give a block that is refused).
std::string FormatSkinBlock(const Skin& skin);

}  // namespace qerith
