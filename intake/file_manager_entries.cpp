// The entries, one per file manager:
//   Nautilus and Caja  a script under "Scripts" that starts one program per path it is given
//   Dolphin            a KIO service menu (with the executable bit that KDE asks for), %f
//   Nemo               an action with double-quoted paths that runs the same script
//   FileManager-Actions (PCManFM-Qt, caja-actions) an action profile, %f
//   Thunar             our action in its file of custom actions, running the same script, %F
// Every file we write carries the marker line below; a file without it is the user's own and
// is neither replaced nor removed.
#include "intake/file_manager_entries.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/durable_files.h"
#include "common/folder_chain.h"
#include "common/path_parts.h"
#include "common/system_texts.h"
#include "common/whole_file.h"
#include "intake/thunar_actions.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace qerith {
namespace {

constexpr const char* kMarker = kMenuEntryMarker;
using Entry = MenuEntryFile;

Text EnvironmentFolder(const char* name, const Text& fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] == '/') return value;  // relative values do not count
  return fallback;
}

Text HomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? Text(home) : Text();
}

// The whole text as one word of a POSIX shell.
Text ShellQuoted(const Text& text) {
  Text quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The whole text as one argument of a desktop entry's Exec key: double-quoted with `"`, "`",
// "$" and "\" escaped, then "\" escaped again for the key's string value, and "%" doubled so
// that it is no field code.
Text ExecQuoted(const Text& text) {
  Text quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '`':
        quoted += "\\`";
        break;
      case '$':
        quoted += "\\$";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      default:
        quoted += c;
        break;
    }
  }
  quoted += "\"";
  Text escaped;
  for (char c : quoted) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '%') {
      escaped += "%%";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool HasControlCharacter(const Text& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

Text LauncherScript(const Text& programPath) {
  return "#!/bin/sh\n"
         "# " +
         Text(kMarker) +
         "\n"
         "# Qerith: converts each chosen file or folder. Written when \"右键关联\" was turned on in\n"
         "# Qerith's menu; turning it off removes this file.\n"
         "# Each item starts the program once, with exactly that one path.\n"
         "program=" +
         ShellQuoted(programPath) +
         "\n"
         "for item in \"$@\"; do\n"
         "  case \"$item\" in\n"
         "    /*) ;;\n"
         "    *) item=\"$PWD/$item\" ;;\n"
         "  esac\n"
         "  \"$program\" \"$item\" </dev/null >/dev/null 2>&1 &\n"
         "done\n";
}

// Whether the text is UTF-8 as XML requires it: no byte that begins nothing,
// no sequence cut short, none longer than needed, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const Text& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t n = 1; n < length; ++n) {
      const auto next = static_cast<unsigned char>(text[at + n]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3Fu);
    }
    const std::uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// Where the entries go below the user's home; empty without a home.
struct EntryFolders {
  Text data;
  Text config;
};

std::optional<EntryFolders> FoldersOfEntries() {
  const Text home = HomeFolder();
  if (home.empty()) return std::nullopt;
  return EntryFolders{EnvironmentFolder("XDG_DATA_HOME", home + "/.local/share"),
                      EnvironmentFolder("XDG_CONFIG_HOME", home + "/.config")};
}

// The launcher that our action in Thunar's file runs, beside that file.
Text ThunarScriptFile() {
  const Text folder = FolderOfPath(ThunarActionsFile());
  return folder.empty() ? Text() : folder + "qerith-each.sh";
}

// Nemo's action and the launcher it runs, beside it.
Text NemoActionFile(const EntryFolders& folders) { return folders.data + "/nemo/actions/qerith.nemo_action"; }
Text NemoScriptFile(const EntryFolders& folders) { return folders.data + "/nemo/actions/qerith-each.sh"; }

}  // namespace

std::vector<MenuEntryFile> FileManagerEntryFiles(const Text& programPath) {
  const auto folders = FoldersOfEntries();
  if (!folders) return {};
  const Text& data = folders->data;
  const Text& config = folders->config;
  const Text label = platform::SystemTextFromUtf8(texts::kShellVerbName);
  const Text script = LauncherScript(programPath);
  const Text nemoScript = NemoScriptFile(*folders);
  const Text thunarScript = ThunarScriptFile();
  const Text marker(kMarker);

  std::vector<Entry> entries;
  entries.push_back({data + "/nautilus/scripts/" + label, script, true});
  entries.push_back({config + "/caja/scripts/" + label, script, true});
  entries.push_back({data + "/kio/servicemenus/qerith.desktop",
                     "[Desktop Entry]\n"
                     "Type=Service\n"
                     "MimeType=all/all;\n"
                     "Actions=qerith;\n"
                     "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                     "X-KDE-Priority=TopLevel\n" +
                         marker +
                         "\n\n"
                         "[Desktop Action qerith]\n"
                         "Name=" +
                         label +
                         "\n"
                         "Icon=qerith\n"
                         "Exec=" +
                         ExecQuoted(programPath) + " %f\n",
                     true});
  entries.push_back({nemoScript, script, true});
  entries.push_back({thunarScript, script, true});
  entries.push_back({NemoActionFile(*folders),
                     "[Nemo Action]\n"
                     "Name=" +
                         label +
                         "\n"
                         "Icon-Name=qerith\n"
                         "Exec=" +
                         ExecQuoted(nemoScript) +
                         " %F\n"
                         "Selection=notnone\n"
                         "Extensions=any;\n"
                         "Quote=double\n" +
                         marker + "\n",
                     false});
  entries.push_back({data + "/file-manager/actions/qerith.desktop",
                     "[Desktop Entry]\n"
                     "Type=Action\n"
                     "Name=" +
                         label +
                         "\n"
                         "Icon=qerith\n"
                         "Profiles=main;\n" +
                         marker +
                         "\n\n"
                         "[X-Action-Profile main]\n"
                         "Name=" +
                         label +
                         "\n"
                         "MimeTypes=all/all;\n"
                         "Exec=" +
                         ExecQuoted(programPath) + " %f\n",
                     false});
  return entries;
}

namespace {

enum class Occupant { Nothing, Ours, Foreign };

// What stands in an entry's place: nothing, a file of ours, or anything else (a link, a
// folder, a file without the marker, or one that cannot be read).
Occupant WhatIsAt(const Text& path) {
  const auto kind = platform::KindOfEntry(path);
  if (!kind) return Occupant::Nothing;
  if (*kind != platform::EntryKind::File) return Occupant::Foreign;
  auto content = ReadWholeFileChecked(path);
  if (!content) return Occupant::Foreign;
  const Text text(content->begin(), content->end());
  return text.find(kMarker) != Text::npos ? Occupant::Ours : Occupant::Foreign;
}

}  // namespace

Text ThunarActionsFile() {
  const Text home = HomeFolder();
  if (home.empty()) return Text();
  return EnvironmentFolder("XDG_CONFIG_HOME", home + "/.config") + "/Thunar/uca.xml";
}

namespace {

// What Thunar shows when the user has no file of their own: the system's, found first along
// XDG_CONFIG_DIRS. A user's file begins as a copy of it, so that adding ours hides nothing.
Text SystemThunarActions() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  Text list = dirs != nullptr && dirs[0] != 0 ? Text(dirs) : Text("/etc/xdg");
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = list.find(':', start);
    const Text dir = list.substr(start, colon == Text::npos ? Text::npos : colon - start);
    if (!dir.empty() && dir[0] == '/') {
      if (auto content = ReadWholeFileChecked(dir + "/Thunar/uca.xml")) {
        const Text text(content->begin(), content->end());
        if (WithoutThunarAction(text)) return text;  // only one that is understood
      }
    }
    if (colon == Text::npos) break;
    start = colon + 1;
  }
  return Text();
}

}  // namespace

bool FileManagerEntries::Fail(const Text& path, Utf8View reason) {
  if (!failure_.empty()) failure_ += u8"\r\n";
  failure_ += platform::Utf8FromSystemText(path) + u8": " + Utf8(reason);
  return false;
}

// Writes the entry beside its place and renames it there, so that a file manager never reads
// half an entry.
bool FileManagerEntries::WriteEntry(const Entry& entry) {
  const Text folder = FolderOfPath(entry.path);
  if (folder.empty()) return Fail(entry.path, texts::kEntryFolderNotMade);
  CreateFolderChain(folder);
  if (platform::KindOfPath(folder) != platform::PathKind::Folder) return Fail(folder, texts::kEntryFolderNotMade);
  if (WhatIsAt(entry.path) == Occupant::Foreign) return Fail(entry.path, texts::kEntryNotOurs);
  if (!WriteFileAtomically(entry.path, entry.content, entry.executable))
    return Fail(entry.path, texts::kEntryNotWritten);
  return true;
}

bool FileManagerEntries::EditThunarActions(const Text& command) {
  const Text path = ThunarActionsFile();
  if (path.empty()) return Fail(Text("HOME"), texts::kEntryNoHome);
  const bool adding = !command.empty();
  // Removing from a file that is left alone fails only where our action may be in it.
  auto mayHoldOurs = [&path] {
    const auto bytes = ReadWholeFileChecked(path);
    return !bytes || Text(bytes->begin(), bytes->end()).find(kThunarActionId) != Text::npos;
  };
  Text content;
  const auto kind = platform::KindOfEntry(path);
  if (!kind) {
    if (!adding) return true;  // no file: nothing of ours in it
    content = SystemThunarActions();
    const Text folder = FolderOfPath(path);
    CreateFolderChain(folder);
    if (platform::KindOfPath(folder) != platform::PathKind::Folder) return Fail(folder, texts::kEntryFolderNotMade);
  } else if (*kind != platform::EntryKind::File) {
    // A link (a dotfiles folder's, say) would be replaced by a file: not ours to decide.
    if (!adding && !mayHoldOurs()) return true;
    return Fail(path, texts::kEntryNotUnderstood);
  } else {
    auto bytes = ReadWholeFileChecked(path);
    if (!bytes) return Fail(path, texts::kEntryNotRead);
    content.assign(bytes->begin(), bytes->end());
  }
  const auto edited = adding ? WithThunarAction(content, ThunarAction(command)) : WithoutThunarAction(content);
  if (!edited && !adding && !mayHoldOurs()) return true;
  if (!edited) return Fail(path, texts::kEntryNotUnderstood);
  if (kind && *edited == content) return true;
  if (!WriteFileAtomically(path, *edited)) return Fail(path, texts::kEntryNotWritten);
  return true;
}

bool FileManagerEntries::Register(const Text& programPath) {
  failure_.clear();
  writtenInPart_ = false;
  if (programPath.empty() || programPath[0] != '/' || HasControlCharacter(programPath)) {
    return Fail(programPath, texts::kEntryBadProgramPath);
  }
  const std::vector<Entry> entries = FileManagerEntryFiles(programPath);
  const auto folders = FoldersOfEntries();
  if (entries.empty() || !folders) return Fail(Text("HOME"), texts::kEntryNoHome);
  bool ok = true;
  const Text nemoScript = NemoScriptFile(*folders);
  const Text nemoAction = NemoActionFile(*folders);
  const Text thunarScript = ThunarScriptFile();
  // Nemo and Thunar put the paths into the command line in place of their field codes and know
  // no way to spell a "%" of our own: it would be taken for one. Thunar's file is XML, which
  // takes UTF-8 only (a file with other bytes loses Thunar every action in it). Neither entry
  // is written then, nor the script it would run.
  const bool nemoRefused = nemoScript.find('%') != Text::npos;
  if (nemoRefused) ok = Fail(nemoAction, texts::kEntryPathHasPercent);
  const bool thunarRefused = thunarScript.find('%') != Text::npos || !IsUtf8(thunarScript);
  if (thunarRefused) {
    ok = Fail(ThunarActionsFile(), IsUtf8(thunarScript) ? texts::kEntryPathHasPercent : texts::kEntryPathNotUtf8);
  }
  bool nemoScriptWritten = false;
  bool thunarScriptWritten = false;
  for (const Entry& entry : entries) {
    const bool script = entry.path == nemoScript || entry.path == thunarScript;
    if ((nemoRefused && entry.path == nemoScript) || (thunarRefused && entry.path == thunarScript)) continue;
    if (entry.path == nemoAction && !nemoScriptWritten) continue;  // why is noted already
    const bool written = WriteEntry(entry);
    ok = written && ok;
    if (written && !script) writtenInPart_ = true;
    if (entry.path == nemoScript) nemoScriptWritten = written;
    if (entry.path == thunarScript) thunarScriptWritten = written;
  }
  if (!thunarScriptWritten) return false;  // why is noted already
  if (!EditThunarActions(ShellQuoted(thunarScript) + " %F")) return false;
  writtenInPart_ = true;
  return ok;
}

bool FileManagerEntries::Remove() {
  failure_.clear();
  const std::vector<Entry> entries = FileManagerEntryFiles("/");
  if (entries.empty()) return Fail(Text("HOME"), texts::kEntryNoHome);
  bool ok = EditThunarActions(Text());
  for (const Entry& entry : entries) {
    if (WhatIsAt(entry.path) != Occupant::Ours) continue;  // gone already, or not ours to remove
    if (!platform::DeleteFile(entry.path) && platform::KindOfPath(entry.path) != platform::PathKind::Missing) {
      ok = Fail(entry.path, texts::kEntryNotRemoved);
    }
  }
  return ok;
}

}  // namespace qerith
