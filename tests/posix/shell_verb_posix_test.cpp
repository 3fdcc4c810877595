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

#include "common/system_texts.h"
#include "intake/thunar_actions.h"
#include "support/temp_home.h"
#include "support/thunar_files.h"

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
    // The system's folders of settings, where Thunar keeps its default actions: none of the
    // machine's, so that a test sees only what it puts there.
    systemConfig_ = home_.Folder("xdg system");
    ::setenv("XDG_CONFIG_DIRS", systemConfig_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_DIRS"); }

  std::vector<fs::path> EntryFiles() const {
    return {data_ / "nautilus/scripts/Qerith",         config_ / "caja/scripts/Qerith",
            data_ / "kio/servicemenus/qerith.desktop", data_ / "nemo/actions/qerith.nemo_action",
            data_ / "nemo/actions/qerith-each.sh",     data_ / "file-manager/actions/qerith.desktop",
            config_ / "Thunar/qerith-each.sh"};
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
  fs::path calls_, program_, data_, config_, systemConfig_;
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
  EXPECT_TRUE(verb_->WrittenInPart());
  const std::string where = own.string();
  EXPECT_EQ(verb_->FailureText(), Utf8(where.begin(), where.end()) + u8": " + Utf8(texts::kEntryNotOurs));

  EXPECT_TRUE(verb_->Remove());
  EXPECT_EQ(ReadText(own), "#!/bin/sh\necho mine\n");
  EXPECT_FALSE(fs::exists(data_ / "kio/servicemenus/qerith.desktop"));
}

TEST_F(ShellVerbPosixTest, FailsWhenAnEntryCannotBeWritten) {
  // A file where a folder of the entries should be: no entry can go below it (also for root).
  fs::create_directories(data_);
  WriteText(data_ / "kio", "in the way");
  EXPECT_FALSE(verb_->Register(program_.string()));
  EXPECT_TRUE(verb_->WrittenInPart()) << "the entries of the other file managers";
  // What failed is named: the folder that could not be made.
  const Utf8 failure = verb_->FailureText();
  EXPECT_NE(failure.find(u8"/.local/share/kio/servicemenus"), Utf8::npos)
      << std::string(failure.begin(), failure.end());
  EXPECT_NE(failure.find(texts::kEntryFolderNotMade), Utf8::npos);

  EXPECT_FALSE(verb_->Register("relative/qerith"));
  EXPECT_FALSE(verb_->WrittenInPart());
  EXPECT_FALSE(verb_->Register("/path/with\nnewline"));
  EXPECT_FALSE(verb_->WrittenInPart());
}

// Found by an audit: Nemo has no way to spell a "%" of our own in its command line, and its
// entry ran "%%" as a field code. Thunar's entry was refused already; now Nemo's is too, and
// each is named, while the other file managers' entries are written.
TEST_F(ShellVerbPosixTest, NemoAndThunarRefuseAPercentSignInTheirScriptsPaths) {
  const fs::path data = home_.Folder("data 100%"), config = home_.Folder("config 50%");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const bool registered = verb_->Register(program_.string());
  const bool inPart = verb_->WrittenInPart();
  const Utf8 failure = verb_->FailureText();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(registered);
  EXPECT_TRUE(inPart);
  EXPECT_FALSE(fs::exists(data / "nemo/actions/qerith.nemo_action"));
  EXPECT_FALSE(fs::exists(data / "nemo/actions/qerith-each.sh"));
  EXPECT_FALSE(fs::exists(config / "Thunar/uca.xml"));
  EXPECT_FALSE(fs::exists(config / "Thunar/qerith-each.sh"));
  EXPECT_TRUE(fs::exists(data / "nautilus/scripts/Qerith"));
  EXPECT_TRUE(fs::exists(data / "file-manager/actions/qerith.desktop"));
  const std::string nemo = (data / "nemo/actions/qerith.nemo_action").string();
  const std::string thunar = (config / "Thunar/uca.xml").string();
  EXPECT_EQ(failure, Utf8(nemo.begin(), nemo.end()) + u8": " + Utf8(texts::kEntryPathHasPercent) + u8"\r\n" +
                         Utf8(thunar.begin(), thunar.end()) + u8": " + Utf8(texts::kEntryPathHasPercent));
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

// Thunar's file of custom actions: the user's own actions, written as Thunar writes them, plus
// what a hand-edited file may hold (a comment, character data, an entity, an attribute).
const std::string kUsersActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<name xml:lang=\"ja\">端末 &gt; ここ</name>\n"
    "\t<unique-id>1615299483017986-1</unique-id>\n"
    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "\t<description><![CDATA[a </action> that is text]]></description>\n"
    "\t<patterns>*</patterns>\n"
    "\t<startup-notify/>\n"
    "\t<directories/>\n"
    "</action>\n"
    "<!-- the user's own note -->\n"
    "<action>\n"
    "\t<icon></icon>\n"
    "\t<name>Copy path</name>\n"
    "\t<unique-id>1671863021510925-2</unique-id>\n"
    "\t<command>echo -n %f | xclip -selection &quot;clipboard&quot;</command>\n"
    "\t<patterns>*</patterns>\n"
    "\t<other-files/>\n"
    "</action>\n"
    "</actions>\n";

// The command of our action as Thunar runs it: %F replaced by each path in single quotes.
std::string ThunarCommandLine(const std::string& file, const std::vector<std::string>& paths) {
  const std::string open = "<unique-id>" + std::string(kThunarActionId) + "</unique-id>";
  const std::size_t ours = file.find(open);
  const std::size_t begin = file.find("<command>", ours) + 9;
  std::string command = file.substr(begin, file.find("</command>", begin) - begin);
  for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (std::size_t at = command.find(entity); at != std::string::npos; at = command.find(entity, at + 1)) {
      command.replace(at, entity.size(), plain);
    }
  }
  std::string quoted;
  for (const std::string& path : paths) quoted += (quoted.empty() ? "" : " ") + ShellWord(path);
  return command.replace(command.find("%F"), 2, quoted);
}

TEST_F(ShellVerbPosixTest, ThunarKeepsEveryActionOfTheUsersByteForByte) {
  const fs::path uca = config_ / "Thunar/uca.xml";
  fs::create_directories(uca.parent_path());
  WriteText(uca, kUsersActions);

  ASSERT_TRUE(verb_->Register(program_.string()));
  const std::string withOurs = ReadText(uca);
  // Ours is added on lines of its own before the end; nothing else changed.
  const std::size_t end = kUsersActions.rfind("</actions>");
  ASSERT_EQ(withOurs.substr(0, end), kUsersActions.substr(0, end));
  EXPECT_EQ(withOurs.substr(withOurs.size() - 11), "</actions>\n");
  EXPECT_NE(withOurs.find("<unique-id>qerith-shell-verb</unique-id>"), std::string::npos);
  EXPECT_NE(withOurs.find("<directories/>", end), std::string::npos);
  EXPECT_NE(withOurs.find("<other-files/>", end), std::string::npos);

  // Again: the same file, ours once.
  ASSERT_TRUE(verb_->Register(program_.string()));
  EXPECT_EQ(ReadText(uca), withOurs);

  ASSERT_TRUE(verb_->Remove());
  EXPECT_EQ(ReadText(uca), kUsersActions);
  ASSERT_TRUE(verb_->Remove());
  EXPECT_EQ(ReadText(uca), kUsersActions);
}

TEST_F(ShellVerbPosixTest, ThunarsCommandStartsTheProgramOncePerItem) {
  ASSERT_TRUE(verb_->Register(program_.string()));
  EXPECT_EQ(Mode(config_ / "Thunar/qerith-each.sh"), 0755u);
  const fs::path folder = home_.Folder("thunar's folder");
  const std::string first = (folder / "it's a file.txt").string(), second = (folder / "$(no) `run`").string();
  ASSERT_EQ(RunShell(ThunarCommandLine(ReadText(config_ / "Thunar/uca.xml"), {first, second}), folder), 0);
  EXPECT_EQ(Calls(2), (std::vector<std::vector<std::string>>{{second}, {first}}));
}

// Found by an audit: a home whose path is not UTF-8 reached Thunar's file as raw bytes, and
// Thunar, whose XML reader takes UTF-8 only, then showed none of the user's actions. The file
// is left alone and named; the other entries are written.
TEST_F(ShellVerbPosixTest, ThunarsFileIsLeftAloneWhereTheHomesPathIsNotUtf8) {
  const fs::path config = home_.Folder("config \xB8\xF6\xC8\xCB");  // "个人" in GB18030
  const fs::path uca = config / "Thunar/uca.xml";
  fs::create_directories(uca.parent_path());
  WriteText(uca, kUsersActions);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const bool registered = verb_->Register(program_.string());
  const bool inPart = verb_->WrittenInPart();
  const Utf8 failure = verb_->FailureText();
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(registered);
  EXPECT_TRUE(inPart);
  EXPECT_EQ(ReadText(uca), kUsersActions);
  EXPECT_FALSE(fs::exists(config / "Thunar/qerith-each.sh"));
  EXPECT_TRUE(fs::exists(config / "caja/scripts/Qerith"));
  const std::string where = uca.string();
  EXPECT_EQ(failure, Utf8(where.begin(), where.end()) + u8": " + Utf8(texts::kEntryPathNotUtf8));
}

TEST_F(ShellVerbPosixTest, WithoutAFileOfTheUsersThunarsDefaultsAreKept) {
  fs::create_directories(systemConfig_ / "Thunar");
  WriteText(systemConfig_ / "Thunar/uca.xml", kUsersActions);
  ASSERT_TRUE(verb_->Register(program_.string()));
  const std::string written = ReadText(config_ / "Thunar/uca.xml");
  EXPECT_EQ(written.substr(0, kUsersActions.rfind("</actions>")),
            kUsersActions.substr(0, kUsersActions.rfind("</actions>")));
  EXPECT_NE(written.find(kThunarActionId), std::string::npos);
  EXPECT_EQ(ReadText(systemConfig_ / "Thunar/uca.xml"), kUsersActions);

  // With no defaults either, the file holds ours alone.
  fs::remove(config_ / "Thunar/uca.xml");
  fs::remove(systemConfig_ / "Thunar/uca.xml");
  ASSERT_TRUE(verb_->Register(program_.string()));
  const std::string alone = ReadText(config_ / "Thunar/uca.xml");
  EXPECT_EQ(alone.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n", 0), 0u);
  ASSERT_TRUE(verb_->Remove());
  EXPECT_EQ(ReadText(config_ / "Thunar/uca.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");
}

// Found with Thunar on Debian: its system's file has a document type, which was not understood,
// so a user's new file held our action alone and Thunar stopped showing its own default
// actions. The new file is now a copy of the system's with ours added, and comes back to that
// copy when ours is removed.
TEST_F(ShellVerbPosixTest, ThunarsSystemFileWithItsDocumentTypeIsWhereTheUsersFileBegins) {
  fs::create_directories(systemConfig_ / "Thunar");
  WriteText(systemConfig_ / "Thunar/uca.xml", test::kSystemsThunarActions);
  ASSERT_TRUE(verb_->Register(program_.string())) << std::string(Utf8Bytes(verb_->FailureText()));
  const std::string written = ReadText(config_ / "Thunar/uca.xml");
  const std::size_t end = test::kSystemsThunarActions.rfind("</actions>");
  EXPECT_EQ(written.substr(0, end), test::kSystemsThunarActions.substr(0, end));
  EXPECT_NE(written.find(kThunarActionId, end), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 11), "</actions>\n");
  ASSERT_TRUE(verb_->Remove());
  EXPECT_EQ(ReadText(config_ / "Thunar/uca.xml"), test::kSystemsThunarActions);
  EXPECT_EQ(ReadText(systemConfig_ / "Thunar/uca.xml"), test::kSystemsThunarActions);
}

TEST_F(ShellVerbPosixTest, AThunarFileThatIsNotUnderstoodIsLeftAloneAndNamed) {
  const std::string tail = kUsersActions.substr(kUsersActions.find("<actions>"));
  const std::string cases[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE actions [<!ENTITY x \"y\">]>\n" + tail,
      "<!DOCTYPE actions SYSTEM \"actions.dtd\">\n" + tail,
      "<!DOCTYPE actions [<!ELEMENT actions (action)*> %more;]>\n" + tail,
      "<!DOCTYPE other [<!ELEMENT other ANY>]>\n" + tail,
      "<!DOCTYPE actions [<!ELEMENT actions (action)*>]>\n<!DOCTYPE actions>\n" + tail,
      "<!DOCTYPE actions [<!ELEMENT actions (action)*>\n" + tail,
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + tail,
      "<actions>\n<action><name>a</name></action>\nstray text\n</actions>\n",
      "<actions>\n<action><name>a</command></action>\n</actions>\n",
      "<actions>\n<action><name>a</name>\n",
      "<actions>\n<group><action/></group>\n</actions>\n",
      "<actions>\n<action kind=\"x\"><name>a</name></action>\n</actions>\n",
      "<actions>\n</actions>\n<actions>\n</actions>\n",
      "\xEF\xBB\xBF<actions>\n</actions>\n",
      "not xml at all",
  };
  const fs::path uca = config_ / "Thunar/uca.xml";
  fs::create_directories(uca.parent_path());
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    WriteText(uca, content);
    EXPECT_FALSE(verb_->Register(program_.string()));
    EXPECT_EQ(ReadText(uca), content);
    const Utf8 failure = verb_->FailureText();
    const std::string where = uca.string();
    EXPECT_EQ(failure, Utf8(where.begin(), where.end()) + u8": " + Utf8(texts::kEntryNotUnderstood));
    EXPECT_TRUE(fs::exists(data_ / "nautilus/scripts/Qerith")) << "the other entries are still written";
    EXPECT_TRUE(verb_->WrittenInPart());
    // Nothing of ours is in it: removing leaves it alone, and nothing of ours is left.
    EXPECT_TRUE(verb_->Remove());
    EXPECT_EQ(ReadText(uca), content);
    EXPECT_FALSE(fs::exists(data_ / "nautilus/scripts/Qerith"));
  }

  // One that may hold our action cannot be taken out of: that is a failure, named.
  const std::string withOurs = "<actions>\n<action kind=\"x\"><unique-id>" + std::string(kThunarActionId) +
                               "</unique-id></action>\n</actions>\n";
  WriteText(uca, withOurs);
  EXPECT_FALSE(verb_->Remove());
  EXPECT_EQ(ReadText(uca), withOurs);
  const std::string where = uca.string();
  EXPECT_EQ(verb_->FailureText(), Utf8(where.begin(), where.end()) + u8": " + Utf8(texts::kEntryNotUnderstood));

  // A link in the file's place (a folder of dotfiles, say) is not replaced by a file.
  WriteText(home_.root() / "dotfiles-uca.xml", kUsersActions);
  fs::remove(uca);
  fs::create_symlink(home_.root() / "dotfiles-uca.xml", uca);
  EXPECT_FALSE(verb_->Register(program_.string()));
  EXPECT_TRUE(fs::is_symlink(uca));
  EXPECT_EQ(ReadText(home_.root() / "dotfiles-uca.xml"), kUsersActions);
}

TEST(ThunarActionsTest, OursIsReplacedWhereItStandsAndOnlyOnce) {
  const std::string before = "<actions>\n<action><unique-id>1</unique-id></action>\n";
  const std::string after = "<action><unique-id>2</unique-id></action>\n</actions>\n";
  const Text old = ThunarAction("old");
  // Two copies of ours (a file edited by hand): the first is replaced, the second goes.
  const Text file = before + old + "\n" + after.substr(0, after.find("</actions>")) + old + "\n</actions>\n";
  const auto edited = WithThunarAction(file, ThunarAction("new"));
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, before + ThunarAction("new") + "\n" + after);
  EXPECT_EQ(*WithoutThunarAction(*edited), before + after);
  // The command is text for XML.
  EXPECT_NE(ThunarAction("'a&b' <c> \"d\"").find("<command>&apos;a&amp;b&apos; &lt;c&gt; &quot;d&quot;</command>"),
            std::string::npos);
}

}  // namespace
}  // namespace qerith
