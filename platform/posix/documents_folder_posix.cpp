/*
 * Finds the documents folder by trying two sources in turn: the XDG_DOCUMENTS_DIR entry of
 * user-dirs.dirs, then "Documents" below the home folder. The home folder is looked up first
 * because both steps use it; without one the result is empty. Nothing here checks that the folder
 * exists.
 */
#include "platform/documents_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qerith::platform {
namespace {

Text HomeFolder() {
  // An empty HOME counts as unset, and the password database is asked instead.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return Text();
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: "$HOME/..." or an absolute path.
Text DocumentsFromUserDirs(const Text& home) {
  Text config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    config = home + "/.config";
  }
  // A missing file is no error: the first getline fails and the caller falls back.
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
      value.pop_back();
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // With home "/home/u", "$HOME/Docs" loses its five leading characters and becomes
    // "/home/u/Docs".
    if (value.rfind("$HOME", 0) == 0) {
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      // A relative path gives up at once; later lines are not tried.
      return Text();
    }
    // A documents folder equal to the home folder means "not set" for user-dirs.
    if (value == home || value == home + "/") return Text();
    return value;
  }
  return Text();
}

}  // namespace

Text DocumentsFolder() {
  Text home = HomeFolder();
  if (home.empty()) return Text();
  Text documents = DocumentsFromUserDirs(home);
  if (documents.empty()) documents = home + "/Documents";
  if (documents.back() != '/') documents += '/';
  return documents;
}

}  // namespace qerith::platform
