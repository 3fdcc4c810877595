#include "session_world.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../unit/fake_main_window.h"
#include "app/main_window_handlers.h"
#include "app/startup.h"
#include "common/md5.h"
#include "common/program_values.h"
#include "common/system_texts.h"
#include "engine/durable_files.h"
#include "engine/job.h"
#include "engine/name_store.h"
#include "engine/path_parts.h"
#include "engine/rc4.h"
#include "fault_support.h"

namespace qerith::e2e::session {
namespace {

const std::string kDocuments = "home/Documents";
const std::string kSettingsFolder = "home/Documents/tovrel/soft";
const std::string kLogFolder = "home/Documents/tovrel/soft/Fendari";
const std::string kLogName = "加密日志.ini";
const std::string kSettingsName = "pz.ini";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Digest(const std::string& bytes) { return DigestText(bytes.data(), bytes.size()); }

std::string Cipher(const std::string& bytes, const Text& password) {
  Bytes out = Rc4Transform(Bytes(bytes.begin(), bytes.end()), password);
  return std::string(out.begin(), out.end());
}

std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }
std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool Under(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

bool IsEncryptedName(const std::string& path) { return EndsWith(NameOf(path), ".dlx"); }

// Sets HOME for this process while it lives, as a user's session would have it.
class HomeForThisProcess {
 public:
  explicit HomeForThisProcess(const fs::path& home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "", 1);  // an empty value does not count
  }
  ~HomeForThisProcess() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  HomeForThisProcess(const HomeForThisProcess&) = delete;
  HomeForThisProcess& operator=(const HomeForThisProcess&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace

bool Scope::MayCreate(const std::string& path) const { return file ? ParentOf(path) == folder : Under(path, folder); }

bool Scope::MayDelete(const std::string& path) const { return file ? path == *file : Under(path, folder); }

World::World(const fs::path& root) : cli_(fs::path()) {
  fs::create_directories(root);
  root_ = fs::canonical(root);
  cli_ = CliRunner(root_ / "home");
  passwords_ = {DefaultPassword(), "correct horse 马", "第二把钥匙", ""};
  fs::create_directories(root_ / "pw");
  for (int n = 1; n < kPasswords; ++n) WriteBytes(root_ / "pw" / std::to_string(n), passwords_[n] + "\n");
  for (const char* folder : {"tree/子文件夹/深 一层", "tree/空 文件夹", "outside/内层", "home/Documents/tovrel/soft/Fendari"}) {
    fs::create_directories(root_ / folder);
  }
  CreateFile("outside/某文件.txt", "the file that a link in the work folder leads to");
  // Links inside the folders a user drops: to a folder elsewhere, to a file elsewhere, back to
  // an ancestor, and between the work folder and the documents folder both ways.
  fs::create_directory_symlink(root_ / "outside", root_ / "tree/通往外面");
  fs::create_symlink(root_ / "outside/某文件.txt", root_ / "tree/子文件夹/外面的文件");
  fs::create_directory_symlink(root_ / "tree", root_ / "tree/子文件夹/回到上面");
  fs::create_directory_symlink(root_ / kDocuments, root_ / "tree/文档");
  fs::create_directory_symlink(root_ / "tree", root_ / kDocuments / "工作区");
  folderLinks_ = {"tree/通往外面", "tree/文档", kDocuments + "/工作区"};
}

std::string World::Relative(const fs::path& path) const {
  std::error_code error;
  fs::path real = fs::weakly_canonical(path, error);
  if (error) return std::string();
  const std::string relative = real.lexically_relative(root_).string();
  if (relative.empty() || relative.rfind("..", 0) == 0) return std::string();
  return relative == "." ? std::string() : relative;
}

std::vector<std::string> World::PasswordArguments(int n) const {
  if (n == 0) return {};
  return {"--password-file", (root_ / "pw" / std::to_string(n)).string()};
}

std::vector<std::string> World::UserFolders() const {
  std::vector<std::string> folders;
  for (const char* top : {"tree", "outside", "home/Documents"}) {
    folders.push_back(top);
    for (auto it = fs::recursive_directory_iterator(root_ / top); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && !it->is_symlink()) folders.push_back(Relative(it->path()));
    }
  }
  return folders;
}

std::string World::SettingsFile() const { return kSettingsFolder + "/" + kSettingsName; }

std::string World::LogFile() const { return kLogFolder + "/" + kLogName; }

bool World::IsProgramFile(const std::string& path) const {
  const std::string folder = ParentOf(path);
  const std::string name = NameOf(path);
  if (folder == kSettingsFolder) return name == kSettingsName;
  if (folder != kLogFolder) return false;
  for (const char* suffix : {"", ".journal", ".lock", ".checks"}) {
    if (name == kLogName + suffix) return true;
  }
  return name.rfind(kLogName + ".job-", 0) == 0 || name.rfind(kLogName + ".unreadable", 0) == 0;
}

bool World::IsWorkFile(const std::string& path, const Entry& entry) {
  return !entry.link && IsTemporaryFileName(NameOf(path)) && NameOf(path) != kNamedLikeWorkFile;
}

int World::AddContent(const std::string& content) {
  const std::string digest = Digest(content);
  if (auto known = plainByDigest_.find(digest); known != plainByDigest_.end()) return known->second;
  const int id = static_cast<int>(contents_.size());
  contents_.push_back(content);
  plainByDigest_[digest] = id;
  for (int n = 0; n < kPasswords; ++n) encryptedByDigest_[Digest(Cipher(content, passwords_[n]))].push_back({id, n});
  return id;
}

std::optional<int> World::PlainContent(const std::string& digest) const {
  auto it = plainByDigest_.find(digest);
  if (it == plainByDigest_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<int, int>> World::EncryptedContent(const std::string& digest) const {
  auto it = encryptedByDigest_.find(digest);
  return it == encryptedByDigest_.end() ? std::vector<std::pair<int, int>>() : it->second;
}

void World::CreateFile(const std::string& path, const std::string& content) {
  WriteBytes(root_ / path, content);
  items_.push_back(Item{path, AddContent(content)});
}

void World::RenameEncrypted(const std::string& from, const std::string& to) {
  fs::rename(root_ / from, root_ / to);
  // Several names recorded for one content: the renamed file has no name of its own to choose
  // among them, and may come back under any of them.
  for (const auto& [content, password] : EncryptedContent(Digest(ReadBytes(root_ / to)))) {
    if (namesSeen_[content].size() < 2) continue;
    for (Item& item : items_) {
      if (item.content == content) item.nameShared = true;
    }
  }
}

::testing::AssertionResult World::ClearLogThroughWindow() {
  HomeForThisProcess home(cli_.home());
  PrepareNameLog();
  if (LogFilePath != cli_.LogFile().string()) {
    return ::testing::AssertionFailure() << "the window's log is " << LogFilePath << ", the command line's "
                                         << cli_.LogFile();
  }
  test::FakeMainWindow window;
  window.okCancelAnswers = {true};
  test::FakeSkinKit kit(window.calls);
  test::FakeShellVerb verb;
  JobDispatcher dispatcher(window);
  MainWindowHandlers handlers(window, kit, verb, dispatcher, {});
  handlers.OnClearLog();
  LogFilePath.clear();
  if (window.questions.size() != 1 || window.notices.size() != 1) {
    return ::testing::AssertionFailure() << "clearing the log asked " << window.questions.size() << " and told "
                                         << window.notices.size() << " times";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult World::DropOnWindow(Job& job) {
  HomeForThisProcess home(cli_.home());
  test::FakeMainWindow window;
  test::FakeSkinKit kit(window.calls);
  test::FakeShellVerb verb;
  JobDispatcher dispatcher(window);
  MainWindowHandlers handlers(window, kit, verb, dispatcher, {});
  StartUp();
  handlers.OnMainWindowCreated();
  if (job.password != 0) {
    window.okCancelAnswers = {true};
    window.passwordAnswers = {passwords_[static_cast<std::size_t>(job.password)]};
    handlers.OnSetPassword();
  }
  window.SetDeleteSource(job.deleteSource);
  handlers.OnDroppedPath(job.arguments.back().c_str());
  const bool ended = window.WaitForTitle(std::string(texts::kTitleDone));
  dispatcher.StopAndWait();
  const bool ownLog = LogFilePath == cli_.LogFile().string();
  const Text password = *CurrentPassword.Get();
  OnProgramEnd();
  if (!ended) return ::testing::AssertionFailure() << "the window's job did not end";
  if (!ownLog) return ::testing::AssertionFailure() << "the window did not find the command line's log";
  if (password != passwords_[static_cast<std::size_t>(job.password)]) {
    return ::testing::AssertionFailure() << "the window's password is not the one set";
  }
  return ::testing::AssertionSuccess();
}

StoredChecks World::ReadChecks() const {
  StoredChecks stored;
  const fs::path log = root_ / kLogFolder / kLogName;
  for (const CheckRecord& record : DecodeChecks(ReadBytes(log.string() + ".checks"))) {
    stored[record.digest].push_back(record.check);
  }
  for (const CheckRecord& record : ParseJournal(ReadBytes(log.string() + ".journal")).checks) {
    stored[record.digest].push_back(record.check);
  }
  return stored;
}

std::string World::EncryptedBytes(const std::string& encryptedDigest) const {
  const auto [content, password] = EncryptedContent(encryptedDigest).front();
  return Cipher(ContentOf(content), passwords_[static_cast<std::size_t>(password)]);
}

World::Verdict World::Judge(const StoredChecks& checks, const std::string& encryptedDigest, int password) const {
  auto it = checks.find(encryptedDigest);
  if (it == checks.end()) return Verdict::NoCheck;
  const Text& key = passwords_[static_cast<std::size_t>(password)];
  const std::string plain = Cipher(EncryptedBytes(encryptedDigest), key);
  const PasswordCheck check =
      ComputePasswordCheck(key, std::string_view(plain).substr(0, kCheckedPlainBytes), plain.size());
  for (const PasswordCheck& stored : it->second) {
    if (stored == check) return Verdict::Match;
  }
  return Verdict::Mismatch;
}

void World::MarkNamesCleared(const Snapshot& now) {
  for (Item& item : items_) {
    auto it = now.find(item.path);
    if (it == now.end() || it->second.link || it->second.digest != Digest(ContentOf(item.content))) {
      item.nameCleared = true;
    }
  }
}

Snapshot World::Take() {
  Snapshot snapshot;
  for (const char* top : {"tree", "outside", "home"}) {
    for (auto it = fs::recursive_directory_iterator(root_ / top); it != fs::recursive_directory_iterator(); ++it) {
      const std::string path = it->path().lexically_relative(root_).string();
      if (it->is_symlink()) {
        snapshot[path] = Entry{true, std::string(), fs::read_symlink(it->path()).string()};
      } else if (it->is_regular_file() && !IsProgramFile(path)) {
        snapshot[path] = Entry{false, Digest(ReadBytes(it->path())), std::string()};
      }
    }
  }
  for (const auto& [path, entry] : snapshot) {
    if (entry.link) continue;
    if (auto content = PlainContent(entry.digest)) namesSeen_[*content].insert(NameOf(path));
  }
  // An item back at its place is recorded afresh when it is encrypted again.
  for (Item& item : items_) {
    auto it = snapshot.find(item.path);
    if (it != snapshot.end() && !it->second.link && it->second.digest == Digest(ContentOf(item.content))) {
      item.nameCleared = false;
      item.nameShared = false;
    }
  }
  return snapshot;
}

std::string World::Describe(const std::string& path, const Entry& entry) const {
  std::ostringstream out;
  out << path;
  if (entry.link) return out.str() + " (link to " + entry.target + ")";
  if (auto plain = PlainContent(entry.digest)) out << " (content #" << *plain << ")";
  for (const auto& [content, password] : EncryptedContent(entry.digest)) {
    out << " (content #" << content << " under password " << password << ")";
  }
  if (!PlainContent(entry.digest) && EncryptedContent(entry.digest).empty()) out << " (unknown bytes)";
  return out.str();
}

std::string World::DescribeFolder(const fs::path& folder, const std::string& shownAs) const {
  std::ostringstream out;
  out << "  in " << shownAs << ":\n";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (entry.path().filename().string().rfind(kLogName, 0) == 0) continue;  // the program's
    out << "    " << Describe(entry.path().filename().string(), Entry{false, Digest(ReadBytes(entry.path())), ""})
        << "\n";
  }
  return out.str();
}

::testing::AssertionResult World::CheckStep(const Snapshot& before, const StoredChecks& checks, const Snapshot& after,
                                            const std::vector<Job>& jobs, bool logCleared) {
  std::ostringstream faults;
  bool anyKilled = false;
  for (const Job& job : jobs) {
    anyKilled = anyKilled || job.killed;
    const bool ended = job.status == 0 || job.status == 1 || (job.killed && job.status == 128 + SIGKILL);
    if (!ended) faults << "`" << job.shown << "` ended with status " << job.status << ": " << job.err << "\n";
    if (job.err.find("Sanitizer") != std::string::npos || job.err.find("runtime error") != std::string::npos) {
      faults << "`" << job.shown << "`: " << job.err << "\n";
    }
  }
  // qerith-cli alone reports every ".dlx" file that the checks refuse for its password. A check
  // that the job adds itself, encrypting a file into the same bytes earlier in its walk, may
  // let one through.
  if (jobs.size() == 1 && !jobs[0].window && !jobs[0].killed && !logCleared) {
    const Job& job = jobs[0];
    std::set<int> encryptedHere;  // contents of plain files the job encrypts
    for (const auto& [path, entry] : before) {
      if (entry.link || IsEncryptedName(path) || !job.scope.MayDelete(path)) continue;
      if (auto content = PlainContent(entry.digest)) encryptedHere.insert(*content);
    }
    int sure = 0, maybe = 0;
    std::string which;
    for (const auto& [path, entry] : before) {
      if (entry.link || !IsEncryptedName(path) || !job.scope.MayDelete(path) || EncryptedContent(entry.digest).empty()) continue;
      if (Judge(checks, entry.digest, job.password) != Verdict::Mismatch) continue;
      bool mayBeChecked = false;
      for (const auto& [content, password] : EncryptedContent(entry.digest)) {
        mayBeChecked = mayBeChecked || (password == job.password && encryptedHere.count(content) != 0);
      }
      ++(mayBeChecked ? maybe : sure);
      which += "\n  " + Describe(path, entry) + (mayBeChecked ? " (unless the job checks it itself)" : "");
    }
    int reported = 0;
    if (auto at = job.out.find("wrong password: "); at != std::string::npos) {
      reported = std::atoi(job.out.c_str() + at + std::string("wrong password: ").size());
    }
    if (reported < sure || reported > sure + maybe) {
      faults << "`" << job.shown << "` said \"" << job.out << "\" and\n" << job.err << "the checks refuse " << sure
             << (maybe > 0 ? " to " + std::to_string(sure + maybe) : std::string()) << which << "\n";
    }
  }
  auto jobThat = [&](auto condition) {
    for (const Job& job : jobs) {
      if (condition(job)) return true;
    }
    return false;
  };

  for (const auto& [path, entry] : before) {
    if (IsWorkFile(path, entry)) continue;  // removed by whichever job finds it left behind
    auto now = after.find(path);
    if (now != after.end() && now->second == entry) continue;
    // Gone, or replaced: a job deleted it and then one placed a new file under the name that
    // had become free. Nothing is ever rewritten in place.
    if (now != after.end() && !jobThat([&](const Job& job) { return job.deleteSource && job.scope.MayDelete(path); })) {
      faults << "changed in place: " << Describe(path, entry) << "\n";
      continue;
    }
    if (entry.link) {
      faults << "a link was removed: " << path << "\n";
    } else if (IsEncryptedName(path) && !PlainContent(entry.digest)) {
      // A ".dlx" file goes only when a job with delete-source restored it with its own password.
      const auto encrypted = EncryptedContent(entry.digest);
      const bool restored = jobThat([&](const Job& job) {
        if (!job.deleteSource || !job.scope.MayDelete(path)) return false;
        for (const auto& [content, password] : encrypted) {
          if (password == job.password) return true;
        }
        return false;
      });
      if (!restored) faults << "deleted without being restored with its password: " << Describe(path, entry) << "\n";
    } else if (!jobThat([&](const Job& job) { return job.deleteSource && job.scope.MayDelete(path); })) {
      faults << "deleted where no job deletes: " << Describe(path, entry) << "\n";
    }
  }

  std::vector<std::pair<std::string, std::string>> adopted;
  for (const auto& [path, entry] : after) {
    if (auto was = before.find(path); was != before.end() && was->second == entry) continue;
    if (IsWorkFile(path, entry)) {
      const bool programFolder = ParentOf(path) == kSettingsFolder || ParentOf(path) == kLogFolder;
      if (anyKilled && (programFolder || jobThat([&](const Job& job) { return job.scope.MayCreate(path); }))) {
        continue;  // the killed job's, to be removed by the next job
      }
      faults << "a work file appeared: " << path << "\n";
      continue;
    }
    if (!jobThat([&](const Job& job) { return job.scope.MayCreate(path); })) {
      faults << "appeared outside the dropped paths: " << Describe(path, entry) << "\n";
      continue;
    }
    if (entry.link) {
      faults << "a link appeared: " << path << "\n";
      continue;
    }
    const auto plain = PlainContent(entry.digest);
    bool known = plain.has_value();
    std::vector<int> contents;
    if (plain) contents.push_back(*plain);
    for (const auto& [content, password] : EncryptedContent(entry.digest)) {
      if (jobThat([&](const Job& job) { return job.password == password && job.scope.MayCreate(path); })) {
        known = true;
        contents.push_back(content);
      }
    }
    // Only a ".dlx" file without checks is deciphered under any password; what a wrong one
    // gave is the user's file from now on.
    std::set<int> from;  // the contents of the ".dlx" files it came from
    const bool deciphered = !known && jobThat([&](const Job& job) {
      if (!job.scope.MayCreate(path)) return false;
      for (const auto& [source, sourceEntry] : before) {
        if (sourceEntry.link || !IsEncryptedName(source) || !job.scope.MayDelete(source) ||
            EncryptedContent(sourceEntry.digest).empty()) {
          continue;
        }
        if ((logCleared || Judge(checks, sourceEntry.digest, job.password) == Verdict::NoCheck) &&
            Digest(Cipher(EncryptedBytes(sourceEntry.digest), passwords_[static_cast<std::size_t>(job.password)])) ==
                entry.digest) {
          for (const auto& [content, password] : EncryptedContent(sourceEntry.digest)) from.insert(content);
          return true;
        }
      }
      return false;
    });
    contents.insert(contents.end(), from.begin(), from.end());
    if (NameOf(path).rfind(".qerith-", 0) == 0) {
      // Only a file of the user's that is merely named like a work file is ever converted.
      bool fromUserFile = false;
      for (const Item& item : items_) {
        for (int content : contents) {
          fromUserFile = fromUserFile || (item.content == content && NameOf(item.path).rfind(".qerith-", 0) == 0);
        }
      }
      if (!fromUserFile) faults << "a work file was converted as the user's: " << Describe(path, entry) << "\n";
    }
    if (known) continue;
    if (deciphered) {
      const std::string bytes = ReadBytes(root_ / path);
      adopted.push_back({path, bytes});
      deciphered_[Digest(bytes)].insert(from.begin(), from.end());
      continue;
    }
    faults << "unknown bytes appeared: " << Describe(path, entry) << "\n";
  }
  for (const auto& [path, content] : adopted) items_.push_back(Item{path, AddContent(content)});

  if (!anyKilled) {
    for (const auto& [path, entry] : after) {
      if (!IsWorkFile(path, entry)) continue;
      // What a killed process was writing over the settings file or the log stays for now
      // (FoundInSessionsTest); counted, not passed over in silence.
      if (ParentOf(path) == kSettingsFolder || ParentOf(path) == kLogFolder) {
        programFolderLeftovers_.insert(path);
        continue;
      }
      faults << "a work file stayed: " << path << "\n";
    }
  }
  std::string records;
  if (!LogIsReadable(cli_, &records)) faults << "the name log cannot be read\n";
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults.str();
}

::testing::AssertionResult World::CheckRecoverable(const Snapshot& now) {
  std::vector<const Item*> missing;
  std::set<std::string> folders;
  for (const Item& item : items_) {
    auto it = now.find(item.path);
    if (it != now.end() && !it->second.link && it->second.digest == Digest(ContentOf(item.content))) continue;
    missing.push_back(&item);
    folders.insert(ParentOf(item.path));
  }
  if (missing.empty()) return ::testing::AssertionSuccess();

  // What the outcome depends on: the items to restore, the files of their folders and the log.
  // When none of it changed since the last check, neither did the outcome.
  std::ostringstream inputs;
  for (const Item* item : missing) inputs << item->path << '\0' << item->content << item->nameCleared << item->nameShared << '\n';
  std::set<int> contents;
  for (const Item* item : missing) contents.insert(item->content);
  std::set<int> passwords;  // those that made a ".dlx" file of a missing content
  std::vector<std::string> encryptedPaths;
  for (const auto& [path, entry] : now) {
    if (entry.link || folders.count(ParentOf(path)) == 0 || IsWorkFile(path, entry)) continue;
    inputs << path << '\0' << entry.digest << '\n';
    if (!IsEncryptedName(path)) continue;
    encryptedPaths.push_back(path);
    for (const auto& [content, password] : EncryptedContent(entry.digest)) {
      if (contents.count(content) != 0) passwords.insert(password);
    }
  }
  for (const char* suffix : {"", ".journal", ".checks"}) inputs << Digest(ReadBytes(root_ / kLogFolder / (kLogName + suffix)));
  if (inputs.str() == lastRecovered_) return ::testing::AssertionSuccess();

  // A copy of the folders concerned and of the name log, restored there with those passwords.
  const fs::path scratch = root_ / "scratch";
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  std::vector<std::string> encrypted;
  for (const std::string& folder : folders) fs::create_directories(scratch / folder);
  for (const auto& [path, entry] : now) {
    if (entry.link || folders.count(ParentOf(path)) == 0 || IsWorkFile(path, entry)) continue;
    fs::copy_file(root_ / path, scratch / path);
  }
  for (const std::string& path : encryptedPaths) encrypted.push_back((scratch / path).string());
  fs::create_directories(scratch / kLogFolder);
  for (const char* suffix : {"", ".journal", ".checks"}) {
    const fs::path file = root_ / kLogFolder / (kLogName + suffix);
    if (fs::exists(file)) fs::copy_file(file, scratch / kLogFolder / (kLogName + suffix), fs::copy_options::overwrite_existing);
  }
  const CliRunner restorer(scratch / "home");
  std::ostringstream faults;
  auto restoreAll = [&](bool withoutRecord) {
    if (encrypted.empty()) return;
    for (int n : passwords) {
      std::vector<std::string> arguments{"-q"};
      if (withoutRecord) arguments.push_back("--without-record");
      for (const std::string& a : PasswordArguments(n)) arguments.push_back(a);
      arguments.insert(arguments.end(), encrypted.begin(), encrypted.end());
      CliResult result = restorer.Run(arguments);
      if (result.status != 0 && result.status != 1) faults << "restoring ended with " << result.status << ": " << result.err << "\n";
    }
  };
  auto found = [&](const Item& item, bool anyName) {
    const std::string digest = Digest(ContentOf(item.content));
    const std::string name = NameOf(item.path);
    for (const auto& entry : fs::directory_iterator(scratch / ParentOf(item.path))) {
      if (!entry.is_regular_file()) continue;
      const std::string candidate = entry.path().filename().string();
      bool named = candidate == name;
      for (int n = 2; !named && n < 64; ++n) named = candidate == NumberedName(name, n);
      if ((named || anyName) && Digest(ReadBytes(entry.path())) == digest) return true;
    }
    return false;
  };
  restoreAll(false);
  bool withoutRecordDone = false, logClearedToo = false;
  for (const Item* item : missing) {
    if (found(*item, item->nameShared)) continue;
    if (item->nameCleared) {
      if (!withoutRecordDone) restoreAll(true);
      withoutRecordDone = true;
      if (found(*item, true)) continue;
      // A check of another password for the same bytes refuses the item's own (the bytes were
      // made again from what a wrong password deciphered): clearing the log again clears it.
      if (!logClearedToo) {
        fs::remove(scratch / kLogFolder / kLogName, ignored);
        fs::remove(scratch / kLogFolder / (kLogName + ".checks"), ignored);
        restoreAll(true);
        logClearedToo = true;
      }
      if (found(*item, true)) {
        onlyAfterClearing_.insert(item - items_.data());
        continue;
      }
      // A wrong password without a check deciphered its ".dlx" file into a file that a later job
      // encrypted back into those very bytes and then restored as that file's, deleting the
      // ".dlx" file: the content is in that file still, enciphered twice.
      bool detour = false;
      for (const auto& [path, entry] : now) {
        auto it = deciphered_.find(entry.digest);
        detour = detour || (!entry.link && ParentOf(path) == ParentOf(item->path) && it != deciphered_.end() &&
                            it->second.count(item->content) != 0);
      }
      if (detour) {
        onlyThroughWrongPassword_.insert(item - items_.data());
        continue;
      }
    }
    faults << "lost: " << item->path << " (content #" << item->content << ", " << ContentOf(item->content).size()
           << " bytes" << (item->nameCleared ? ", name cleared" : "") << (item->nameShared ? ", name shared" : "")
           << ")\n"
           << DescribeFolder(root_ / ParentOf(item->path), "the world") << DescribeFolder(scratch / ParentOf(item->path), "the restored copy");
  }
  if (faults.str().empty()) {
    fs::remove_all(scratch, ignored);
    lastRecovered_ = inputs.str();
    return ::testing::AssertionSuccess();
  }
  std::string records;
  LogIsReadable(cli_, &records);
  return ::testing::AssertionFailure() << faults.str() << "  the name log's records:\n" << records;
}

}  // namespace qerith::e2e::session
