#pragma once
// The settings file: the profile-string layout, "[section]" lines each followed by key=value
// lines. Section and key names compare without regard to letter case, blanks around names and
// values do not count, and a change leaves every other line of the file as it was.
#include <cstdint>
#include <optional>

#include "text/text.h"

namespace qerith {

// The value of a key in a section of a profile text; nullopt when either is missing. A value
// enclosed in matching quotes is given without them.
std::optional<Text> ProfileValue(const Text& profile, const Text& section, const Text& key);
// The profile text with the key set to the value, the key and the section added when missing.
Text WithProfileValue(const Text& profile, const Text& section, const Text& key, const Text& value);

// A profile file larger than this is none the program wrote (a few keys of at most 10 KiB
// each): it is neither read nor replaced.
inline constexpr std::uint64_t kProfileFileSizeLimit = 1 << 20;

// The value of the key in the section of a profile file; empty when missing, and when the file
// is larger than kProfileFileSizeLimit. Never longer than 10239 bytes.
Text ReadProfileString(const Text& file, const Text& section, const Text& key);
// Stores the value under the key in the section. The file is created when missing, its folder
// is not; a file that exists but cannot be read, or is larger than kProfileFileSizeLimit, is
// never replaced.
bool WriteProfileString(const Text& file, const Text& section, const Text& key, const Text& value);

// One build's section of the settings file "pz.ini" in the settings folder.
class SettingsFile {
 public:
  SettingsFile(Text directory, Text section);
  Text Path() const;
  Text Read(const Text& key) const { return ReadProfileString(Path(), section_, key); }
  bool Write(const Text& key, const Text& value) const { return WriteProfileString(Path(), section_, key, value); }

 private:
  Text directory_;  // ends in a separator
  Text section_;
};

}  // namespace qerith
