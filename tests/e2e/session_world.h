#pragma once
// The world of one user in a random session: the folders the user keeps files in (a work
// folder with links in it, the documents folder that also holds the program's own files, and a
// folder elsewhere that the links lead to), every content the user made there, and the checks
// that a step of the session lost none of it.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "text/text.h"
#include "age/crypto_library.h"
#include "age/x25519_keys.h"
#include "engine/check_keys.h"
#include "engine/password_check.h"

namespace qerith::e2e::session {

namespace fs = std::filesystem;

// A file or a link as the checks see it; links are never followed.
struct Entry {
  bool link = false;
  std::string digest;  // of a file's bytes
  std::string target;  // of a link
  bool operator==(const Entry&) const = default;
};
// Every file and link below the user's folders, by path relative to the world's root.
using Snapshot = std::map<std::string, Entry>;

// Where one job may change anything: everything below a folder, or, for a job on one file,
// that file (which it may delete) and new files beside it.
struct Scope {
  std::string folder;               // relative to the world's root, links resolved
  std::optional<std::string> file;  // set for a job on one file
  bool MayCreate(const std::string& path) const;
  bool MayDelete(const std::string& path) const;
};

// The password checks beside the name log (and in its journal), by the digest of ".dlx" bytes.
using StoredChecks = std::map<std::string, std::vector<CheckRecord>>;

// One job of a step, run by qerith-cli or dropped on the window, and how it ended.
struct Job {
  bool window = false;  // dropped on the window, not run by qerith-cli
  std::vector<std::string> arguments;
  std::string shown;  // the command as a user would type it, relative paths
  Scope scope;
  int password = 0;  // also the passphrase given for the user's age key (none for 0)
  bool age = false;  // --age: plain files become ".age" files for the user's key
  bool deleteSource = false;
  bool withoutRecord = false;
  bool killed = false;       // SIGKILL was sent while it ran
  bool interrupted = false;  // Ctrl-C (SIGINT) was sent while it ran: it stops cleanly
  int status = 0;
  std::string out, err;  // qerith-cli's, when it ran alone to its end
};

// A file the user made: a content under a name in a folder. Several items may share a path
// (a new file under the name of one that was encrypted and deleted).
struct Item {
  std::string path;  // relative to the world's root
  int content = 0;
  // The log was cleared while this item was not at its place: its name may be gone by design,
  // its content must still come back through --without-record.
  bool nameCleared = false;
  // A ".dlx" file of its content was renamed while the content had several names: it may
  // come back under any of them.
  bool nameShared = false;
};

// The one name like a work file's that the user gives files (work files have random digits).
inline const std::string kNamedLikeWorkFile = ".qerith-0123456789abcdef.tmp";

// What an age file of the session holds, as the user's key opens it.
struct AgeContent {
  int content = 0;
  std::string sealedName;
};

class World {
 public:
  static constexpr int kPasswords = 4;  // 0 is the built-in default
  // The passphrase of the user's age key: only a job with this password opens ".age" files (the
  // window's jobs never do: its passphrase prompt is left unanswered).
  static constexpr int kAgePassword = 1;

  // Makes the folders, the links, the password files and the user's age key below `root`.
  explicit World(const fs::path& root);

  const fs::path& root() const { return root_; }
  fs::path Absolute(const std::string& relative) const { return root_ / relative; }
  // Relative to the root, links resolved; empty when the path lies outside the world.
  std::string Relative(const fs::path& path) const;
  const CliRunner& cli() const { return cli_; }

  // The password files' options for password n (none for the default).
  std::vector<std::string> PasswordArguments(int n) const;

  // The folders where the user keeps files (the documents folder, the program's folders in it,
  // the work folder and its subfolders, the folder elsewhere), and the links to folders.
  std::vector<std::string> UserFolders() const;
  std::vector<std::string> FolderLinks() const { return folderLinks_; }
  // The program's settings file and name log, relative.
  std::string SettingsFile() const;
  std::string LogFile() const;
  // Whether the path is one of the program's own files (log, journal, lock, checks, ledgers,
  // settings); its work files are not.
  bool IsProgramFile(const std::string& path) const;
  // Whether the entry is a work file: named like one, and not by the user.
  static bool IsWorkFile(const std::string& path, const Entry& entry);

  // The user writes a new file (the path must be free).
  void CreateFile(const std::string& path, const std::string& content);
  // The user renames a ".dlx" or ".age" file in its folder.
  void RenameEncrypted(const std::string& from, const std::string& to);
  // The user copies a ".age" file to `to`, damaged: cut to `keep` bytes, or with the byte at
  // `flip` inverted. Neither a job nor the checks may ever take it for a good one.
  void DamageAgeCopy(const std::string& from, const std::string& to, std::size_t keep, std::optional<std::size_t> flip);
  // "清理日志" through the window's handler with the fake window answering OK, with the log
  // the program finds for the same home.
  ::testing::AssertionResult ClearLogThroughWindow();
  // The job's path dropped on a window that starts as the program does for the same home, with
  // the password set through "自设密码" and the job's delete-source choice; returns at the job's end.
  ::testing::AssertionResult DropOnWindow(Job& job);
  // After the log was cleared: names of items not at their places may be gone.
  void MarkNamesCleared(const Snapshot& now);

  const std::vector<Item>& items() const { return items_; }
  const std::string& ContentOf(int id) const { return contents_[static_cast<std::size_t>(id)]; }
  // The contents the user made, by the digest of their bytes; none when unknown.
  std::optional<int> PlainContent(const std::string& digest) const;
  // The contents and passwords whose ".dlx" file has these bytes.
  std::vector<std::pair<int, int>> EncryptedContent(const std::string& digest) const;
  // What the ".age" file of these bytes holds; none when it is unknown or damaged.
  std::optional<AgeContent> AgeFileContent(const std::string& digest) const;
  bool IsDamagedAge(const std::string& digest) const { return damagedAge_.count(digest) != 0; }
  // Whether the job opens ".age" files: the command line given the key's passphrase.
  static bool OpensAge(const Job& job) { return !job.window && job.password == kAgePassword; }

  Snapshot Take();
  StoredChecks ReadChecks() const;

  // What a step did to the files: nothing outside the jobs' scopes changed, nothing was
  // rewritten in place, links stayed, a ".dlx" file went only with its own password, every new
  // file holds a known content (what --without-record restored under a wrong password becomes
  // the user's), no file named like a work file was converted, and no work file stayed unless
  // a job was killed.
  // `checks` are those of the step's start; `logCleared` when the log was cleared meanwhile. A
  // ".dlx" file that has checks, none of them for a job's password, is refused by it, and
  // qerith-cli running alone reports exactly those as "wrong password"; a wrong password
  // writes only for a ".dlx" file without checks.
  ::testing::AssertionResult CheckStep(const Snapshot& before, const StoredChecks& checks, const Snapshot& after,
                                       const std::vector<Job>& jobs, bool logCleared);
  // Every item is at its place, or comes back under its name (a numbered one when the name is
  // taken) in a copy of the world restored with every password; an item whose name was cleared
  // comes back at least as a content through --without-record. The world is not touched.
  ::testing::AssertionResult CheckRecoverable(const Snapshot& now);
  // Items whose content came back only once the log was cleared again (a check of another
  // password for the same bytes refused their own).
  int OnlyAfterClearing() const { return static_cast<int>(onlyAfterClearing_.size()); }
  // Items whose content is left only in what a wrong password deciphered from its ".dlx" file,
  // once the log was cleared (no check refused it): enciphering that file again with the wrong
  // password and restoring with the right one gives it back.
  int OnlyThroughWrongPassword() const { return static_cast<int>(onlyThroughWrongPassword_.size()); }
  // Work files that killed processes left beside the settings file and the log, which no later
  // job removes.
  int ProgramFolderLeftovers() const { return static_cast<int>(programFolderLeftovers_.size()); }

 private:
  int AddContent(const std::string& content);
  enum class Verdict { NoCheck, Match, Mismatch };
  // How the stored checks judge the ".dlx" file of these bytes under the password.
  Verdict Judge(const StoredChecks& checks, const std::string& encryptedDigest, int password) const;
  // The bytes of the ".dlx" file of this digest (it must be known).
  std::string EncryptedBytes(const std::string& encryptedDigest) const;
  // Opens the bytes with the user's key: what they hold and the name sealed inside, when they
  // authenticate whole and hold a content the user made.
  std::optional<AgeContent> OpenAge(const std::string& bytes) const;
  // Checks a ".age" file that a step made: it opens, holds a known content under a name that
  // content had, and a job encrypting to age files made it. Adds what is wrong to `faults`.
  bool LearnNewAgeFile(const std::string& path, const std::vector<Job>& jobs, std::ostream& faults);
  std::string Describe(const std::string& path, const Entry& entry) const;
  std::string DescribeFolder(const fs::path& folder, const std::string& shownAs) const;

  fs::path root_;
  CliRunner cli_;
  age::CryptoLibrary crypto_;
  mutable CheckKeys checkKeys_{crypto_};
  std::vector<age::X25519Identity> ageIdentities_;  // the user's key, opened once
  std::map<std::string, AgeContent> ageByDigest_;
  std::set<std::string> damagedAge_;  // digests of the damaged copies the user made
  std::vector<Text> passwords_;
  std::vector<std::string> folderLinks_;
  std::vector<std::string> contents_;
  std::map<std::string, int> plainByDigest_;
  std::map<std::string, std::vector<std::pair<int, int>>> encryptedByDigest_;
  std::map<int, std::set<std::string>> namesSeen_;  // names each content had as a plain file
  std::vector<Item> items_;
  std::set<std::ptrdiff_t> onlyAfterClearing_;  // indices of items
  std::set<std::ptrdiff_t> onlyThroughWrongPassword_;
  std::set<std::string> programFolderLeftovers_;
  // What wrong passwords deciphered, by digest: the contents of the ".dlx" files it came from.
  std::map<std::string, std::set<int>> deciphered_;
  std::string lastRecovered_;  // what the last passing CheckRecoverable depended on
};

}  // namespace qerith::e2e::session
