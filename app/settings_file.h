#pragma once
// The settings file: the profile-string layout, "[section]" lines each followed by key=value
// lines. Section and key names compare without regard to letter case, blanks around names and
// values do not count, and a change leaves every other line of the file as it was.
#include <optional>

#include "common/text.h"

namespace qerith {

// The value of a key in a section of a profile text; nullopt when either is missing. A value
// enclosed in matching quotes is given without them.
std::optional<Text> ProfileValue(const Text& profile, const Text& section, const Text& key);
// The profile text with the key set to the value, the key and the section added when missing.
Text WithProfileValue(const Text& profile, const Text& section, const Text& key, const Text& value);

// The value of the key in this build's section of the settings file; empty when missing. Never
// longer than 10239 bytes.
Text ReadSetting(const Text& key);
// Stores the value under the key in this build's section. The file is created when missing,
// its folder is not.
bool WriteSetting(const Text& key, const Text& value);

// The same two on any file and section.
Text ReadProfileString(const Text& file, const Text& section, const Text& key);
bool WriteProfileString(const Text& file, const Text& section, const Text& key, const Text& value);

}  // namespace qerith
