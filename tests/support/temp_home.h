#pragma once
// A temporary home folder for one test: HOME points at it, so that the documents folder, the
// settings and the file managers' folders of a Linux desktop are below it and no test touches
// the user's own; everything is removed afterwards. (On Windows the documents folder does not
// follow HOME; the tests run there in a throw-away Wine prefix.) A Program made afterwards keeps
// its settings and its name log below it.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qerith::test {

inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

class TempHome {
 public:
  TempHome() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = std::filesystem::temp_directory_path() /
            ("qerith-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(home());
    if (const char* old = std::getenv("HOME")) oldHome_ = old;
    SetEnvironment("HOME", home().string());
    SetEnvironment("XDG_CONFIG_HOME", "");  // empty values do not count
    SetEnvironment("XDG_DATA_HOME", "");
  }
  ~TempHome() {
    SetEnvironment("HOME", oldHome_);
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
