// The file managers' context-menu entries, written and removed under a temporary home, and run
// the way each file manager runs them: every chosen item, blanks and all, must start the
// program once with exactly its path.
#include "intake/file_manager_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_home.h"

namespace qerith {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs a command through /bin/sh with the given working folder; its exit status.
int RunShell(const std::string& command, const fs::path& folder) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The value of `key` in the text of a key file, with the key file's string escapes undone.
std::string KeyValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string raw = line.substr(key.size() + 1), value;
    for (std::size_t n = 0; n < raw.size(); ++n) {
      if (raw[n] == '\\' && n + 1 < raw.size()) {
        char next = raw[++n];
        value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
      } else {
        value += raw[n];
      }
    }
    return value;
  }
  return std::string();
}

// The line of `key` in the text of a key file, as written.
std::string RawLine(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + "=", 0) == 0) return line;
  }
  return std::string();
}

class ShellVerbPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program whose path needs every kind of quoting (but "%", with which GLib's launcher,
    // the stand-in below, cannot load an entry); it records each start as one file holding its
    // arguments, each ended by a zero byte.
    calls_ = home_.Folder("calls");
    const fs::path programFolder = home_.Folder("prog dir $HOME 'q' `x` \"d\"");
    program_ = programFolder / "qerith";
    WriteText(program_,
              "#!/bin/sh\n"
              "file=$(mktemp " +
                  ShellWord(calls_.string()) +
                  "/call.XXXXXX)\n"
                  "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$file\"; done\n");
    fs::permissions(program_, fs::perms::owner_all);
    verb_ = std::make_unique<FileManagerEntries>();
    data_ = home_.home() / ".local/share";
    config_ = home_.home() / ".config";
  }

  std::vector<fs::path> EntryFiles() const {
    return {data_ / "nautilus/scripts/Qerith",         config_ / "caja/scripts/Qerith",
            data_ / "kio/servicemenus/qerith.desktop", data_ / "nemo/actions/qerith.nemo_action",
            data_ / "nemo/actions/qerith-each.sh",     data_ / "file-manager/actions/qerith.desktop"};
  }

  // The starts of the program so far, once `expected` of them have arrived (or 10 s passed).
  std::vector<std::vector<std::string>> Calls(std::size_t expected) {
    for (int wait = 0; wait < 200; ++wait) {
      std::size_t count = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(calls_)) ++count;
      if (count >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the last writer finish
    std::vector<std::vector<std::string>> calls;
    for (const auto& entry : fs::directory_iterator(calls_)) {
      std::vector<std::string> arguments;
      std::string text = ReadText(entry.path());
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\0', at);
        arguments.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      calls.push_back(arguments);
      fs::remove(entry.path());
    }
    std::sort(calls.begin(), calls.end());
    return calls;
  }

  test::TempHome home_;
  fs::path calls_, program_, data_, config_;
  std::unique_ptr<ShellVerb> verb_;
};

TEST_F(ShellVerbPosixTest, RegisterWritesEveryEntryAndRemoveTakesThemAway) {
  ASSERT_TRUE(verb_->Register(program_.string()));
  for (const fs::path& file : EntryFiles()) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::is_regular_file(file));
  }
  // Scripts and Dolphin's service menu are executable (KDE trusts no other); the rest are not.
  EXPECT_EQ(Mode(data_ / "nautilus/scripts/Qerith"), 0755u);
  EXPECT_EQ(Mode(config_ / "caja/scripts/Qerith"), 0755u);
  EXPECT_EQ(Mode(data_ / "kio/servicemenus/qerith.desktop"), 0755u);
  EXPECT_EQ(Mode(data_ / "nemo/actions/qerith-each.sh"), 0755u);
  EXPECT_EQ(Mode(data_ / "nemo/actions/qerith.nemo_action"), 0644u);
  EXPECT_EQ(Mode(data_ / "file-manager/actions/qerith.desktop"), 0644u);

  const std::string dolphin = ReadText(data_ / "kio/servicemenus/qerith.desktop");
  EXPECT_NE(dolphin.find("MimeType=all/all;"), std::string::npos);
  EXPECT_NE(dolphin.find("Type=Service"), std::string::npos);
  const std::string nemo = ReadText(data_ / "nemo/actions/qerith.nemo_action");
  EXPECT_EQ(KeyValue(nemo, "Quote"), "double");
  EXPECT_EQ(KeyValue(nemo, "Selection"), "notnone");
  EXPECT_EQ(KeyValue(nemo, "Extensions"), "any;");
  const std::string actions = ReadText(data_ / "file-manager/actions/qerith.desktop");
  EXPECT_EQ(KeyValue(actions, "Type"), "Action");
  EXPECT_EQ(KeyValue(actions, "MimeTypes"), "all/all;");

  // Registering again replaces our own entries.
  ASSERT_TRUE(verb_->Register(program_.string()));

  ASSERT_TRUE(verb_->Remove());
  for (const fs::path& file : EntryFiles()) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(verb_->Remove()) << "nothing left to remove is no failure";
}

TEST_F(ShellVerbPosixTest, TheScriptStartsTheProgramOncePerItemWithItsWholePath) {
  ASSERT_TRUE(verb_->Register(program_.string()));
  const fs::path folder = home_.Folder("my files");
  WriteText(folder / "a b.txt", "a");
  fs::create_directories(folder / "sub folder");
  // Nautilus and Caja hand over the chosen names, relative to the folder shown.
  const fs::path script = data_ / "nautilus/scripts/Qerith";
  ASSERT_EQ(RunShell(ShellWord(script.string()) + " 'a b.txt' 'sub folder' " + ShellWord((folder / "a b.txt").string()),
                     folder),
            0);
  const auto calls = Calls(3);
  const std::string a = (folder / "a b.txt").string(), sub = (folder / "sub folder").string();
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{a}, {a}, {sub}}));
  EXPECT_EQ(ReadText(config_ / "caja/scripts/Qerith"), ReadText(script));
}

// Dolphin and the FileManager-Actions readers expand %f once per item as the desktop-entry rules
// say; GLib's launcher follows the same rules, so it stands in for them.
TEST_F(ShellVerbPosixTest, DesktopEntriesStartTheProgramOncePerItem) {
  if (::system("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "gio (libglib2.0-bin) is missing";
  ASSERT_TRUE(verb_->Register(program_.string()));
  const fs::path folder = home_.Folder("two words");
  const std::string first = (folder / "x y.txt").string(), second = (folder / "ü \"q\" $z.txt").string();
  WriteText(first, "1");
  WriteText(second, "2");
  for (const fs::path& entry :
       {data_ / "kio/servicemenus/qerith.desktop", data_ / "file-manager/actions/qerith.desktop"}) {
    SCOPED_TRACE(entry.string());
    const std::string exec = KeyValue(ReadText(entry), "Exec");
    ASSERT_NE(exec.find("%f"), std::string::npos);
    // The same Exec line in an application entry that gio can launch.
    const std::string line = RawLine(ReadText(entry), "Exec");
    const fs::path launcher = home_.root() / "launch.desktop";
    WriteText(launcher, "[Desktop Entry]\nType=Application\nName=t\n" + line + "\n");
    ASSERT_EQ(RunShell("gio launch " + ShellWord(launcher.string()) + " " + ShellWord(first) + " " + ShellWord(second) +
                           " >/dev/null 2>&1",
                       folder),
              0);
    EXPECT_EQ(Calls(2), (std::vector<std::vector<std::string>>{{first}, {second}}));
  }
}

// Nemo puts each path in double quotes and parses the line like a shell, without expansions.
TEST_F(ShellVerbPosixTest, NemoActionStartsTheProgramOncePerItem) {
  ASSERT_TRUE(verb_->Register(program_.string()));
  const std::string exec = KeyValue(ReadText(data_ / "nemo/actions/qerith.nemo_action"), "Exec");
  const std::size_t token = exec.find("%F");
  ASSERT_NE(token, std::string::npos);
  const fs::path folder = home_.Folder("nemo folder");
  const std::string first = (folder / "one two.txt").string(), second = (folder / "three").string();
  const std::string line = exec.substr(0, token) + "\"" + first + "\" \"" + second + "\"" + exec.substr(token + 2);
  ASSERT_EQ(RunShell(line, folder), 0);
  EXPECT_EQ(Calls(2), (std::vector<std::vector<std::string>>{{first}, {second}}));
}

TEST_F(ShellVerbPosixTest, TheUsersOwnFilesAreNeitherReplacedNorRemoved) {
  const fs::path own = data_ / "nautilus/scripts/Qerith";
  fs::create_directories(own.parent_path());
  WriteText(own, "#!/bin/sh\necho mine\n");

  EXPECT_FALSE(verb_->Register(program_.string()));
  EXPECT_EQ(ReadText(own), "#!/bin/sh\necho mine\n");
  EXPECT_TRUE(fs::exists(data_ / "kio/servicemenus/qerith.desktop")) << "the other entries are still written";

  EXPECT_TRUE(verb_->Remove());
  EXPECT_EQ(ReadText(own), "#!/bin/sh\necho mine\n");
  EXPECT_FALSE(fs::exists(data_ / "kio/servicemenus/qerith.desktop"));
}

TEST_F(ShellVerbPosixTest, FailsWhenAnEntryCannotBeWritten) {
  // A file where a folder of the entries should be: no entry can go below it (also for root).
  fs::create_directories(data_);
  WriteText(data_ / "kio", "in the way");
  EXPECT_FALSE(verb_->Register(program_.string()));

  EXPECT_FALSE(verb_->Register("relative/qerith"));
  EXPECT_FALSE(verb_->Register("/path/with\nnewline"));
}

TEST_F(ShellVerbPosixTest, FollowsTheXdgFolders) {
  const fs::path data = home_.Folder("xdg data"), config = home_.Folder("xdg config");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const bool registered = verb_->Register(program_.string());
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(registered);
  EXPECT_TRUE(fs::exists(data / "nautilus/scripts/Qerith"));
  EXPECT_TRUE(fs::exists(config / "caja/scripts/Qerith"));
  EXPECT_FALSE(fs::exists(data_ / "nautilus/scripts/Qerith"));
}

}  // namespace
}  // namespace qerith
