#pragma once
// A temporary home folder for one test: HOME points at it (so the documents folder, the settings
// and the file managers' folders are below it) and everything is removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/program_values.h"

namespace qerith::test {

class TempHome {
 public:
  TempHome() {
    char pattern[] = "/tmp/qerith-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(home());
    if (const char* old = std::getenv("HOME")) oldHome_ = old;
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    // The settings of this build, as StartUp would fix them, in a folder that exists.
    SettingsDirectory = (root_ / "settings").string() + "/";
    std::filesystem::create_directories(SettingsDirectory);
    SettingsSection = "0123456789abcdef0123456789abcdef";
  }
  ~TempHome() {
    ::setenv("HOME", oldHome_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  // A folder for the test's own files.
  std::filesystem::path Folder(const std::string& name) const {
    std::filesystem::create_directories(root_ / name);
    return root_ / name;
  }

 private:
  std::filesystem::path root_;
  std::string oldHome_;
};

}  // namespace qerith::test
