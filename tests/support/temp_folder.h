/*
 * Gives a test its own directory under the system's temporary folder and deletes it when the
 * object goes out of scope. The free functions below write, read and look up files by the same
 * text paths that the folder's `/` operator yields.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "text/text.h"

namespace qerith::test {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter keeps two folders of one process apart even when both read the same clock value.
    path_ = std::filesystem::temp_directory_path() /
            ("qerith-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // A test may have taken away its own rights to the folder; without them the removal would
    // fail. Only the top folder gets them back.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time, while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a name inside the folder, as the program's own text.
  Text operator/(const std::string& name) const { return (path_ / name).string(); }
  Text text() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const Text& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string; Exists tells the two apart.
inline std::string ReadFile(const Text& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const Text& path) { return std::filesystem::exists(std::filesystem::path(path)); }

}  // namespace qerith::test
