#pragma once
// What the fault tests share: the checks that nothing was lost, private mounts of small or
// coarse-clocked file systems, an unprivileged user, and trees deeper than paths can name.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace qerith::e2e {

namespace fs = std::filesystem;
using FileMap = std::map<std::string, std::string>;  // relative path -> content

// The bytes of the ".dlx" file of a content, under the default password.
std::string Enciphered(const std::string& content);
// The digest that the name log records for that ".dlx" file.
std::string EncipheredDigest(const std::string& content);

// Random content of about `size` bytes (give or take a quarter).
std::string RandomContent(std::size_t size, unsigned seed);
// Writes each file below the folder, creating folders as needed.
void WriteFiles(const fs::path& root, const FileMap& files);

// Every regular file below the folder (links not followed), by relative path, with its content.
FileMap FilesBelow(const fs::path& root);
// Work files of the converter (".qerith-*.tmp") below the folder.
std::vector<std::string> WorkFilesBelow(const fs::path& root);

// The name log as the program leaves it: the log file decodes (or is missing) and its journal,
// if one is left, parses. `records` receives the text of both, log first.
::testing::AssertionResult LogIsReadable(const CliRunner& cli, std::string* records = nullptr);

// Nothing of the originals is lost: each is still there with its bytes, or its ".dlx" file holds
// exactly its enciphered bytes; then one plain run restores every missing one under its name,
// with its bytes.
void ExpectNothingLost(const CliRunner& cli, const fs::path& root, const FileMap& originals);

// A file system of its own on a folder, in a mount namespace private to this process, so that
// nothing else sees it and it goes when the process ends. Threads started afterwards and
// programs started from this thread see it.
class PrivateMount {
 public:
  // Null with the reason when mounting is refused (not root, no namespaces).
  static std::unique_ptr<PrivateMount> Mount(const fs::path& where, const std::string& type, const std::string& options,
                                             std::string& refusal);
  ~PrivateMount();
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;
  bool Remount(const std::string& options);
  const fs::path& path() const { return where_; }

 private:
  explicit PrivateMount(fs::path where) : where_(std::move(where)) {}
  fs::path where_;
};

// Removes a tree of any depth (std::filesystem gives up where paths grow longer than PATH_MAX).
void RemoveTree(const fs::path& root);

// Who the permission tests run the program as. Root passes every permission check, so then
// "nobody"; any other user runs it as itself. Null with the reason when neither can work.
struct TestUser {
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string program = QERITH_CLI_PATH;  // a copy in a folder open to all when the build's is not
};
std::optional<TestUser> UnprivilegedUser(std::string& refusal);
// Makes the user own the tree (links themselves, not what they point at).
void GiveTree(const fs::path& root, const TestUser& user);

// Whether the program under test was built with the sanitizers (its memory use is then theirs).
bool SanitizedBuild();

}  // namespace qerith::e2e
