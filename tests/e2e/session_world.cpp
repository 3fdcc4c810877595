// The user's world: its folders and links, what the user makes and does there, and the
// program's window and log as the user meets them.
#include "session_world.h"

#include <cstdlib>

#include "support/fake_main_window.h"
#include "age/age_reader.h"
#include "age/byte_view.h"
#include "age/key_files.h"
#include "app/main_window_handlers.h"
#include "app/own_age_key.h"
#include "app/program.h"
#include "common/program_values.h"
#include "common/system_texts.h"
#include "common/durable_files.h"
#include "engine/job.h"
#include "engine/name_store.h"
#include "platform/encoding.h"
#include "session_paths.h"

namespace qerith::e2e::session {
namespace {

// Sets HOME for this process while it lives, as a user's session would have it.
class HomeForThisProcess {
 public:
  explicit HomeForThisProcess(const fs::path& home) {
    // The value is copied into a string because the pointer from getenv may stop being valid once
    // setenv runs. old_ stays empty when HOME was not set at all.
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "", 1);  // an empty value does not count
  }
  // The environment belongs to the whole process, so the change would leak into later tests. A
  // HOME that was unset is removed again rather than left as an empty string, which is a different
  // state.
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

// A job on one file may write beside it but not deeper: with folder "tree" and a file set,
// "tree/b" passes and "tree/sub/b" does not. Without a file, the whole subtree of the folder
// counts.
bool Scope::MayCreate(const std::string& path) const { return file ? ParentOf(path) == folder : Under(path, folder); }

bool Scope::MayDelete(const std::string& path) const { return file ? path == *file : Under(path, folder); }

// cli_ starts with an empty path and is replaced below, because its home depends on the canonical
// root, and canonical needs a directory that already exists.
World::World(const fs::path& root) : cli_(fs::path()) {
  fs::create_directories(root);
  // Relative resolves links before comparing with root_, so the root must be resolved too. A root
  // reached through a link would make paths inside the world look as if they lay outside it.
  root_ = fs::canonical(root);
  cli_ = CliRunner(root_ / "home");
  // The position in this list is the password's number throughout the class: 0 is the default and
  // kAgePassword picks the second. The length must equal kPasswords, since loops index up to that
  // constant.
  passwords_ = {DefaultPassword(), "correct horse 马", "第二把钥匙", ""};
  fs::create_directories(root_ / "pw");
  // Number 0 gets no file, because PasswordArguments passes no option for it. The file names are
  // the numbers that method builds its paths from.
  for (int n = 1; n < kPasswords; ++n) WriteBytes(root_ / "pw" / std::to_string(n), passwords_[n] + "\n");
  for (const char* folder :
       {"tree/子文件夹/深 一层", "tree/空 文件夹", "outside/内层", "home/Documents/tovrel/soft/Fendari"}) {
    fs::create_directories(root_ / folder);
  }
  // This has to come after passwords_ is filled and the folders are made: CreateFile writes the
  // file, and AddContent enciphers its content under each password.
  CreateFile("outside/某文件.txt", "the file that a link in the work folder leads to");
  // Links inside the folders a user drops: to a folder elsewhere, to a file elsewhere, back to
  // an ancestor, and between the work folder and the documents folder both ways.
  fs::create_directory_symlink(root_ / "outside", root_ / "tree/通往外面");
  fs::create_symlink(root_ / "outside/某文件.txt", root_ / "tree/子文件夹/外面的文件");
  fs::create_directory_symlink(root_ / "tree", root_ / "tree/子文件夹/回到上面");
  fs::create_directory_symlink(root_ / kDocuments, root_ / "tree/文档");
  fs::create_directory_symlink(root_ / "tree", root_ / kDocuments / "工作区");
  // These are paths to the links themselves, not their targets. The link back up to "tree" and the
  // link to a single file are not listed.
  folderLinks_ = {"tree/通往外面", "tree/文档", kDocuments + "/工作区"};
  // The user's age key, as the program makes it on first use, though at a small work factor:
  // every job that opens ".age" files unlocks it again.
  constexpr int kQuickWorkFactor = 10;
  const std::string passphrase = passwords_[kAgePassword];
  const OwnAgeKey key(crypto_, (root_ / kLogFolder / kAgeKeyName).string(),
                      (root_ / kLogFolder / kAgeRecipientName).string());
  if (const age::Status made = key.Create(passphrase, kQuickWorkFactor); !made.ok()) {
    throw std::runtime_error("cannot make the age key: " + made.Describe());
  }
  // The key is read back from the file just written, so the checks use the same key that lies on
  // disk for the program. It is unlocked once and kept, sparing OpenAge the passphrase work on
  // later calls.
  const std::string identity = ReadBytes(root_ / kLogFolder / kAgeKeyName);
  auto identities = age::ReadIdentityFile(crypto_, age::BytesOf(identity), passphrase);
  if (!identities.ok()) throw std::runtime_error("cannot open the age key: " + identities.status().Describe());
  ageIdentities_ = std::move(*identities);
}

std::string World::Relative(const fs::path& path) const {
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet, such as an output still to be
  // written.
  fs::path real = fs::weakly_canonical(path, error);
  if (error) return std::string();
  const std::string relative = real.lexically_relative(root_).string();
  // With root "/w", "/w/tree/a" gives "tree/a", while "/x" gives "../x" and so an empty result.
  // The root itself gives "." and also ends up empty, so callers cannot tell it from an outside
  // path or a failed lookup.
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
    // The iterator visits what lies below a folder but not the folder itself, so the top is added
    // by hand.
    folders.push_back(top);
    for (auto it = fs::recursive_directory_iterator(root_ / top); it != fs::recursive_directory_iterator(); ++it) {
      // is_directory follows links, so a link to a folder needs the second test to be left out.
      // The iterator does not descend into such links by default, which keeps the link back to
      // "tree" from looping.
      if (it->is_directory() && !it->is_symlink()) folders.push_back(Relative(it->path()));
    }
  }
  return folders;
}

std::string World::SettingsFile() const { return kSettingsFolder + "/" + kSettingsName; }

std::string World::LogFile() const { return kLogFolder + "/" + kLogName; }

// Both folder and name must match, so a user's file that merely shares a name with one of these
// still counts as the user's when it lies elsewhere.
bool World::IsProgramFile(const std::string& path) const {
  const std::string folder = ParentOf(path);
  const std::string name = NameOf(path);
  if (folder == kSettingsFolder) return name == kSettingsName;
  if (folder != kLogFolder) return false;
  for (const char* suffix : {"", ".journal", ".lock", ".checks"}) {
    if (name == kLogName + suffix) return true;
  }
  if (name == kAgeKeyName || name == kAgeRecipientName) return true;
  // A job's ledger: the log's name, ".job-" and 16 hexadecimal digits; a log moved aside.
  const std::string ledger = kLogName + ".job-";
  // The length test makes the tail exactly 16 characters, and the search then starts right behind
  // the prefix. A tail of 15 digits fails on length, and one with an "A" fails on the digits, as
  // only lower case is accepted.
  if (name.size() == ledger.size() + 16 && name.rfind(ledger, 0) == 0 &&
      name.find_first_not_of("0123456789abcdef", ledger.size()) == std::string::npos) {
    return true;
  }
  return name == kLogName + ".unreadable";
}

bool World::IsWorkFile(const std::string& path, const Entry& entry) {
  return !entry.link && IsTemporaryFileName(NameOf(path)) && NameOf(path) != kNamedLikeWorkFile;
}

int World::AddContent(const std::string& content) {
  const std::string digest = Digest(content);
  // Equal bytes share one id, so two items with the same text under different names point to the
  // same content. The id is the index in contents_, taken before the append: the first content
  // gets 0.
  if (auto known = plainByDigest_.find(digest); known != plainByDigest_.end()) return known->second;
  const int id = static_cast<int>(contents_.size());
  contents_.push_back(content);
  plainByDigest_[digest] = id;
  // The value is a list because different pairs can give the same bytes. Cipher also deciphers, so
  // if content B is what password 2 makes of A enciphered under password 1, then B under 2 equals
  // A under 1.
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
    // The names come from the snapshots that Take has made so far. For a ".age" file the
    // surrounding loop has nothing to visit, since encryptedByDigest_ holds digests of ".dlx"
    // bytes.
    if (namesSeen_[content].size() < 2) continue;
    for (Item& item : items_) {
      if (item.content == content) item.nameShared = true;
    }
  }
}

void World::DamageAgeCopy(const std::string& from, const std::string& to, std::size_t keep,
                          std::optional<std::size_t> flip) {
  // A keep beyond the file's size leaves the length as it is, and a flip at or past the cut does
  // nothing. The caller must pick values that really change the bytes, because the digest is
  // recorded as damaged either way.
  std::string bytes = ReadBytes(root_ / from).substr(0, keep);
  if (flip && *flip < bytes.size()) bytes[*flip] = static_cast<char>(~bytes[*flip]);
  WriteBytes(root_ / to, bytes);
  damagedAge_.insert(Digest(bytes));
}

std::optional<AgeContent> World::AgeFileContent(const std::string& digest) const {
  // Age encryption uses fresh randomness, so these digests cannot be computed ahead as AddContent
  // does for ".dlx" files. A file is known here only after it has been opened.
  auto it = ageByDigest_.find(digest);
  if (it == ageByDigest_.end()) return std::nullopt;
  return it->second;
}

std::optional<AgeContent> World::OpenAge(const std::string& bytes) const {
  age::AgeReader reader;
  Bytes plain;
  const age::Keys keys{ageIdentities_, std::nullopt};
  // Each stage runs only if the one before succeeded, so the first failure is kept. The plain
  // bytes are not used until Finish has succeeded, since a cut or altered file could already have
  // delivered part of them.
  age::Status status = reader.Push(age::BytesOf(bytes), plain);
  if (status.ok()) status = reader.EndInput();
  if (status.ok())
    status = reader.HeaderComplete() ? reader.Unlock(crypto_, keys) : age::Status(age::Problem::TruncatedHeader, "");
  if (status.ok()) status = reader.Finish(plain);
  if (!status.ok() || !reader.SealedName()) return std::nullopt;
  const auto content = PlainContent(Digest(std::string(plain.begin(), plain.end())));
  if (!content) return std::nullopt;
  const Utf8& name = *reader.SealedName();
  return AgeContent{*content, std::string(name.begin(), name.end())};
}

::testing::AssertionResult World::ClearLogThroughWindow() {
  // Declared before Program, so HOME is set when the program looks for its folders and is put back
  // after the program is destroyed.
  HomeForThisProcess home(cli_.home());
  Program program;
  program.PrepareNameLog();
  // Compared before anything is cleared; otherwise the handler could clear one log while the
  // session goes on with another.
  if (program.LogFilePath() != cli_.LogFile().string()) {
    return ::testing::AssertionFailure() << "the window's log is " << program.LogFilePath() << ", the command line's "
                                         << cli_.LogFile();
  }
  test::FakeMainWindow window;
  window.okCancelAnswers = {true};
  test::FakeSkinKit kit(window.calls);
  test::FakeShellVerb verb;
  JobDispatcher dispatcher(window, program.Jobs());
  MainWindowHandlers handlers(program, window, kit, verb, dispatcher, {});
  handlers.OnClearLog();
  if (window.questions.size() != 1 || window.notices.size() != 1) {
    return ::testing::AssertionFailure() << "clearing the log asked " << window.questions.size() << " and told "
                                         << window.notices.size() << " times";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult World::DropOnWindow(Job& job) {
  HomeForThisProcess home(cli_.home());
  Program program;
  test::FakeMainWindow window;
  test::FakeSkinKit kit(window.calls);
  test::FakeShellVerb verb;
  JobDispatcher dispatcher(window, program.Jobs());
  MainWindowHandlers handlers(program, window, kit, verb, dispatcher, {});
  handlers.OnMainWindowCreated();
  if (job.password != 0) {
    window.okCancelAnswers = {true};
    window.passwordAnswers = {platform::Utf8FromSystemText(passwords_[static_cast<std::size_t>(job.password)])};
    handlers.OnSetPassword();
  }
  // Set before the drop, so that the choice is in place when the handler starts the job. The
  // dropped path is the last argument, so the list must not be empty.
  window.SetDeleteSource(job.deleteSource);
  handlers.OnDroppedPath(job.arguments.back().c_str());
  const bool ended = window.WaitForJobsToEnd();
  // Called even when the wait gave up, so the jobs are stopped before the results are read and
  // before the window and program they use go out of scope.
  dispatcher.StopAndWait();
  const bool ownLog = program.LogFilePath() == cli_.LogFile().string();
  const Text password = *program.CurrentPassword().Get();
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
    // A digest with nothing but Unchecked records gets no entry, so Judge reports NoCheck for it.
    // Records from the journal below are appended to the same list.
    if (record.kind != CheckKind::Unchecked) stored[record.digest].push_back(record);
  }
  for (const CheckRecord& record : ParseJournal(ReadBytes(log.string() + ".journal")).checks) {
    if (record.kind != CheckKind::Unchecked) stored[record.digest].push_back(record);
  }
  return stored;
}

std::string World::EncryptedBytes(const std::string& encryptedDigest) const {
  // Several pairs may be listed, but any of them gives the same bytes, so the first will do.
  const auto [content, password] = EncryptedContent(encryptedDigest).front();
  return Cipher(ContentOf(content), passwords_[static_cast<std::size_t>(password)]);
}

World::Verdict World::Judge(const StoredChecks& checks, const std::string& encryptedDigest, int password) const {
  auto it = checks.find(encryptedDigest);
  if (it == checks.end()) return Verdict::NoCheck;
  const Text& text = passwords_[static_cast<std::size_t>(password)];
  const std::string plain = Cipher(EncryptedBytes(encryptedDigest), text);
  const CipherKey key = platform::CipherKeyOfPassword(text);
  const std::string_view head = std::string_view(plain).substr(0, kCheckedPlainBytes);
  checkKeys_.StartJob();
  Verdict verdict = Verdict::NoCheck;
  for (const CheckRecord& stored : it->second) {
    const std::optional<PasswordCheck> check = checkKeys_.CheckOf(stored, key, head, plain.size());
    // A record that yields no value to compare leaves the verdict alone. One match settles it even
    // after mismatches: records (different, equal) give Match, (different) gives Mismatch, and a
    // lone incomparable one gives NoCheck.
    if (!check) continue;
    if (*check == stored.check) return Verdict::Match;
    verdict = Verdict::Mismatch;
  }
  return verdict;
}

void World::MarkNamesCleared(const Snapshot& now) {
  for (Item& item : items_) {
    auto it = now.find(item.path);
    // An item counts as in place only when a real file with its own content is at its path. A link
    // there, or other bytes under the same name, means the log was its way back. Take lifts the
    // mark later.
    if (it == now.end() || it->second.link || it->second.digest != Digest(ContentOf(item.content))) {
      item.nameCleared = true;
    }
  }
}

Snapshot World::Take() {
  Snapshot snapshot;
  for (const char* top : {"tree", "outside", "home"}) {
    for (auto it = fs::recursive_directory_iterator(root_ / top); it != fs::recursive_directory_iterator(); ++it) {
      // Relative would resolve a link and record its target's path; the lexical form keeps the
      // link's own.
      const std::string path = it->path().lexically_relative(root_).string();
      // Tested first, because is_regular_file follows links and would record a link to a file as a
      // file.
      if (it->is_symlink()) {
        snapshot[path] = Entry{true, std::string(), fs::read_symlink(it->path()).string()};
      } else if (it->is_regular_file() && !IsProgramFile(path)) {
        snapshot[path] = Entry{false, Digest(ReadBytes(it->path())), std::string()};
      }
    }
  }
  // Names gather over the whole session and outlast the files. A new file must therefore be seen
  // by a Take before a job encrypts and deletes it, or its name is missing from namesSeen_.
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

}  // namespace qerith::e2e::session
