// The shell verb on a Linux desktop: one entry for all files and folders in the context menus
// of the common file managers, each starting the program once per chosen item with exactly
// that item's path:
//   Nautilus and Caja  a script under "Scripts" that starts one program per path it is given
//   Dolphin            a KIO service menu (with the executable bit that KDE asks for), %f
//   Nemo               an action with double-quoted paths that runs the same script
//   FileManager-Actions (PCManFM-Qt, caja-actions) an action profile, %f
// Every file we write carries the marker line below; a file without it is the user's own and
// is neither replaced nor removed.
#include "platform/shell_verb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/system_texts.h"

namespace qerith::platform {
namespace {

constexpr const char* kMarker = "X-Qerith-Entry=1";

struct Entry {
  Text path;
  Text content;
  mode_t mode;
};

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
      case '"': quoted += "\\\""; break;
      case '`': quoted += "\\`"; break;
      case '$': quoted += "\\$"; break;
      case '\\': quoted += "\\\\"; break;
      default: quoted += c; break;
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
         "# " + Text(kMarker) + "\n"
         "# Qerith: converts each chosen file or folder. Written when \"右键关联\" was turned on in\n"
         "# Qerith's menu; turning it off removes this file.\n"
         "# Each item starts the program once, with exactly that one path.\n"
         "program=" + ShellQuoted(programPath) + "\n"
         "for item in \"$@\"; do\n"
         "  case \"$item\" in\n"
         "    /*) ;;\n"
         "    *) item=\"$PWD/$item\" ;;\n"
         "  esac\n"
         "  \"$program\" \"$item\" </dev/null >/dev/null 2>&1 &\n"
         "done\n";
}

std::vector<Entry> Entries(const Text& programPath) {
  const Text home = HomeFolder();
  if (home.empty()) return {};
  const Text data = EnvironmentFolder("XDG_DATA_HOME", home + "/.local/share");
  const Text config = EnvironmentFolder("XDG_CONFIG_HOME", home + "/.config");
  const Text label(texts::kShellVerbName);
  const Text script = LauncherScript(programPath);
  const Text nemoScript = data + "/nemo/actions/qerith-each.sh";
  const Text marker(kMarker);

  std::vector<Entry> entries;
  entries.push_back({data + "/nautilus/scripts/" + label, script, 0755});
  entries.push_back({config + "/caja/scripts/" + label, script, 0755});
  entries.push_back({data + "/kio/servicemenus/qerith.desktop",
                     "[Desktop Entry]\n"
                     "Type=Service\n"
                     "MimeType=all/all;\n"
                     "Actions=qerith;\n"
                     "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                     "X-KDE-Priority=TopLevel\n" +
                         marker + "\n\n"
                         "[Desktop Action qerith]\n"
                         "Name=" + label + "\n"
                         "Icon=qerith\n"
                         "Exec=" + ExecQuoted(programPath) + " %f\n",
                     0755});
  entries.push_back({nemoScript, script, 0755});
  entries.push_back({data + "/nemo/actions/qerith.nemo_action",
                     "[Nemo Action]\n"
                     "Name=" + label + "\n"
                     "Icon-Name=qerith\n"
                     "Exec=" + ExecQuoted(nemoScript) + " %F\n"
                     "Selection=notnone\n"
                     "Extensions=any;\n"
                     "Quote=double\n" +
                         marker + "\n",
                     0644});
  entries.push_back({data + "/file-manager/actions/qerith.desktop",
                     "[Desktop Entry]\n"
                     "Type=Action\n"
                     "Name=" + label + "\n"
                     "Icon=qerith\n"
                     "Profiles=main;\n" +
                         marker + "\n\n"
                         "[X-Action-Profile main]\n"
                         "Name=" + label + "\n"
                         "MimeTypes=all/all;\n"
                         "Exec=" + ExecQuoted(programPath) + " %f\n",
                     0644});
  return entries;
}

bool ReadFile(const Text& path, Text& content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n;
  content.clear();
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > 1024 * 1024) break;  // none of ours is that long
  }
  ::close(fd);
  return true;
}

enum class Occupant { Nothing, Ours, Foreign };

Occupant WhatIsAt(const Text& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Occupant::Nothing : Occupant::Foreign;
  if (!S_ISREG(st.st_mode)) return Occupant::Foreign;
  Text content;
  if (!ReadFile(path, content)) return Occupant::Foreign;
  return content.find(kMarker) != Text::npos ? Occupant::Ours : Occupant::Foreign;
}

bool MakeFolders(const Text& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const Text part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const Text& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the entry beside its place and renames it there, so that a file manager never reads
// half an entry.
bool WriteEntry(const Entry& entry) {
  const std::size_t slash = entry.path.rfind('/');
  if (slash == Text::npos || !MakeFolders(entry.path.substr(0, slash))) return false;
  if (WhatIsAt(entry.path) == Occupant::Foreign) return false;
  const Text temporary = entry.path.substr(0, slash + 1) + ".qerith-" + std::to_string(::getpid()) + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, entry.content) && ::fchmod(fd, entry.mode) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), entry.path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

class FileManagerEntries final : public ShellVerb {
 public:
  bool Register(const Text& programPath) override {
    if (programPath.empty() || programPath[0] != '/' || HasControlCharacter(programPath)) return false;
    const std::vector<Entry> entries = Entries(programPath);
    if (entries.empty()) return false;
    bool ok = true;
    for (const Entry& entry : entries) ok = WriteEntry(entry) && ok;
    return ok;
  }

  bool Remove() override {
    const std::vector<Entry> entries = Entries("/");
    if (entries.empty()) return false;
    bool ok = true;
    for (const Entry& entry : entries) {
      if (WhatIsAt(entry.path) != Occupant::Ours) continue;  // gone already, or not ours to remove
      if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) ok = false;
    }
    return ok;
  }
};

}  // namespace

std::unique_ptr<ShellVerb> CreateShellVerb() { return std::make_unique<FileManagerEntries>(); }

}  // namespace qerith::platform
