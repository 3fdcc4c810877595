// The main window's handlers, driven through a fake window: what they ask, show and change,
// in which order, and the jobs they start.
#include "app/main_window_handlers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/instance_channel.h"
#include "app/program.h"
#include "app/settings_file.h"
#include "app/skin_format.h"
#include "app/skin_data.h"
#include "common/system_texts.h"
#include "common/whole_file.h"
#include "engine/job.h"
#include "engine/name_store.h"
#include "support/fake_main_window.h"
#include "platform/documents_folder.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_folder.h"
#include "support/temp_home.h"

namespace qerith {
namespace {

namespace fs = std::filesystem;
using test::FakeMainWindow;
using test::FakeShellVerb;
using test::FakeSkinKit;
using test::Notice;
using test::Shown;

// Keys and values of the settings file are in the system's encoding.
Text Native(Utf8View utf8) { return platform::SystemTextFromUtf8(utf8); }
const Text kKeyShellVerb = Native(texts::kKeyShellVerb);

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class HandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.CurrentPassword().Set("before");
    // On Windows the documents folder, and with it the settings file, is the Wine prefix's,
    // shared by every test and every run of this program: a mark that another test left on
    // does not count here.
    program_.WriteSetting(kKeyShellVerb, "");
  }
  void TearDown() override {
    if (dispatcher_) dispatcher_->StopAndWait();
  }

  // The handlers with the given command-line arguments.
  MainWindowHandlers& Handlers(std::vector<Text> arguments = {}) {
    dispatcher_ = std::make_unique<JobDispatcher>(window_, program_.Jobs());
    handlers_ =
        std::make_unique<MainWindowHandlers>(program_, window_, kit_, verb_, *dispatcher_, std::move(arguments));
    return *handlers_;
  }
  // Waits for the job that was started to end.
  void WaitForJob() {
    ASSERT_TRUE(window_.WaitForTitle(Utf8(texts::kTitleDone)));
    dispatcher_->StopAndWait();  // the job has ended; this only joins its thread
  }

  test::TempHome home_;
  Program program_;
  FakeMainWindow window_;
  FakeSkinKit kit_{window_.calls};
  FakeShellVerb verb_;
  std::unique_ptr<JobDispatcher> dispatcher_;
  std::unique_ptr<MainWindowHandlers> handlers_;
};

TEST_F(HandlersTest, CreationRunsItsStepsInOrder) {
  Handlers().OnMainWindowCreated();

  const auto skin8 = ParseSkinBlock(SkinData(8).data(), SkinData(8).size());
  ASSERT_TRUE(skin8);
  const std::vector<std::string> expected = {"kit skin " + skin8->name, "alpha 210", "drops registered", "mark 0"};
  EXPECT_EQ(window_.calls, expected);
  // Skin 8 goes to the kit, and its number is recorded.
  EXPECT_EQ(program_.SkinNumber(), 8);
  EXPECT_EQ(kit_.applied, skin8);
  EXPECT_EQ(program_.ReadSetting(Native(texts::kKeySkinNumber)), "8");
  // The name log's folder exists and the log file's place is fixed below the documents folder.
  EXPECT_TRUE(fs::is_directory(program_.NameLogFolder()));
  EXPECT_EQ(program_.LogFilePath(), program_.NameLogFolder() + Native(texts::kLogFileName));
  EXPECT_EQ(program_.LogFilePath().rfind(platform::DocumentsFolder(), 0), 0u);
  EXPECT_EQ(*program_.CurrentPassword().Get(), DefaultPassword());
}

// The command line is looked at only when the setting turns the mark on, and exactly "真" does.
TEST_F(HandlersTest, CommandLineIsTakenOnlyWhileTheMarkIsOn) {
  struct Case {
    std::optional<std::string> setting;
    bool marked;
  };
  const Case cases[] = {{Native(u8"真"), true}, {Native(u8"假"), false},  {"TRUE", false},
                        {"1", false},           {Native(u8"真x"), false}, {std::nullopt, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Utf8Bytes(platform::Utf8FromSystemText(c.setting.value_or("(missing)")))));
    window_.Reset();
    const fs::path file = home_.Folder("case" + std::to_string(n++)) / "a.txt";
    WriteText(file, "content");
    if (c.setting) {
      program_.WriteSetting(kKeyShellVerb, *c.setting);
    } else {
      fs::remove(fs::path(program_.Settings().Path()));
    }

    Handlers({file.string()}).OnMainWindowCreated();

    EXPECT_EQ(window_.mark, c.marked);
    if (c.marked) {
      WaitForJob();
      EXPECT_FALSE(fs::exists(file));  // the box is ticked at start: the source goes
      EXPECT_TRUE(fs::exists(file.string() + ".dlx"));
    } else {
      dispatcher_->StopAndWait();
      EXPECT_TRUE(window_.Titles().empty()) << "a job ran";
      EXPECT_TRUE(fs::exists(file));
      EXPECT_FALSE(fs::exists(file.string() + ".dlx"));
    }
  }
}

// "强加密" left on by an earlier run comes back only with a key that can be read; without one the
// window says so at its start instead of making ".dlx" files unannounced, and keeps the setting
// for a start that finds the key again.
TEST_F(HandlersTest, StrongModeLeftOnTellsAtTheStartWhenItsKeyCannotBeRead) {
  struct Case {
    const char* name;
    std::optional<std::string> recipientFile;
    bool marked;
  };
  const Case cases[] = {
      {"key readable", "age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p\n", true},
      {"key damaged", "age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8q\n", false},
      {"key missing", std::nullopt, false},
  };
  // On Windows the settings and the key's place are the Wine prefix's, which other tests share.
  struct Restore {
    Program& program;
    ~Restore() {
      program.WriteSetting(Native(texts::kKeyStrongMode), Native(texts::kFalse));
      platform::DeleteFile(program.AgeRecipientFilePath());
    }
  } restore{program_};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Reset();
    ASSERT_TRUE(program_.WriteSetting(Native(texts::kKeyStrongMode), Native(texts::kTrue)));
    // The key's file name is Chinese: its path goes to the system as the system's text.
    platform::DeleteFile(program_.AgeRecipientFilePath());
    if (c.recipientFile) test::WriteFile(program_.AgeRecipientFilePath(), *c.recipientFile);

    Handlers().OnMainWindowCreated();

    EXPECT_EQ(window_.strongModeMark, c.marked);
    EXPECT_EQ(program_.Jobs().age.encrypt, c.marked);
    EXPECT_EQ(program_.ReadSetting(Native(texts::kKeyStrongMode)), Native(texts::kTrue));
    if (c.marked) {
      EXPECT_TRUE(window_.messages.empty());
    } else {
      ASSERT_EQ(window_.messages.size(), 1u);
      EXPECT_EQ(window_.messages[0].title, Utf8(texts::kNoticeTitle));
      EXPECT_EQ(window_.messages[0].text.rfind(Utf8(texts::kAgeKeyUnusable), 0), 0u) << "tells why";
    }
    dispatcher_->StopAndWait();
  }
}

TEST_F(HandlersTest, CommandLineMakesOneRequestOfItsJoinedArguments) {
  const fs::path folder = home_.Folder("files");
  WriteText(folder / "ab.txt", "x");
  program_.WriteSetting(kKeyShellVerb, Native(texts::kTrue));

  // No argument: no request.
  Handlers({}).OnMainWindowCreated();
  dispatcher_->StopAndWait();
  EXPECT_TRUE(window_.Titles().empty());

  // Arguments are joined in their order into one path.
  window_.Reset();
  Handlers({(folder / "a").string(), "b.txt"}).OnMainWindowCreated();
  WaitForJob();
  EXPECT_TRUE(fs::exists(folder / "ab.txt.dlx"));
  const std::vector<Utf8> titles = {Utf8(texts::kTitleWorking), u8"正在处理中..... 0%", u8"正在处理中..... 100%",
                                    Utf8(texts::kTitleDone)};
  EXPECT_EQ(window_.Titles(), titles);
}

TEST_F(HandlersTest, ClearLogAsksFirstAndTellsWhatHappened) {
  struct Case {
    const char* name;
    bool answer;
    bool logExists;
    std::optional<Utf8View> notice;
    bool logAfter;
  };
  const Case cases[] = {
      {"cancelled", false, true, std::nullopt, true},
      {"deleted", true, true, texts::kClearLogDone, false},
      {"no log", true, false, texts::kClearLogFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Reset();
    auto& handlers = Handlers();
    handlers.OnMainWindowCreated();
    const Text& log = program_.LogFilePath();
    const NameStore store(log);
    // The log's name is in the system's encoding: the platform's own file functions take it.
    platform::DeleteFile(log);
    platform::DeleteFile(store.JournalPath());
    platform::DeleteFile(store.ChecksPath());
    if (c.logExists) {
      ASSERT_TRUE(WriteWholeFile(log, TextToBytes("log")));
      ASSERT_TRUE(WriteWholeFile(store.JournalPath(), TextToBytes("journal")));
      ASSERT_TRUE(WriteWholeFile(store.ChecksPath(), TextToBytes("checks")));
    }
    window_.okCancelAnswers = {c.answer};

    handlers.OnClearLog();

    ASSERT_EQ(window_.questions.size(), 1u);
    EXPECT_EQ(window_.questions[0], (Shown{Utf8(texts::kImportantTitle), Utf8(texts::kClearLogQuestion)}));
    if (c.notice) {
      ASSERT_EQ(window_.notices.size(), 1u);
      EXPECT_EQ(window_.notices[0], (Notice{Utf8(*c.notice), 0, Utf8(texts::kNoticeTitle), 2500}));
    } else {
      EXPECT_TRUE(window_.notices.empty());
    }
    EXPECT_EQ(platform::KindOfPath(log) == platform::PathKind::File, c.logAfter);
    // The password checks go with the names they belong to.
    EXPECT_EQ(platform::KindOfPath(store.ChecksPath()) == platform::PathKind::File, c.logAfter);
    // Records of jobs not yet folded into the log are never thrown away with it.
    EXPECT_EQ(platform::KindOfPath(store.JournalPath()) == platform::PathKind::File, c.logExists);
  }
}

TEST_F(HandlersTest, SetPasswordTakesTheTextAsTyped) {
  struct Case {
    const char* name;
    bool warningAnswer;
    std::optional<std::optional<Utf8>> dialogAnswer;  // unset: no dialog expected
    Utf8 passwordAfter;
    bool notice;
  };
  const Case cases[] = {
      {"cancel in the warning", false, std::nullopt, u8"before", false},
      {"cancel in the dialog", true, std::optional<Utf8>(std::nullopt), u8"before", false},
      {"empty field", true, std::optional<Utf8>(u8""), u8"", true},
      {"letters", true, std::optional<Utf8>(u8"abc DEF 密码"), u8"abc DEF 密码", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Reset();
    program_.CurrentPassword().Set("before");
    window_.okCancelAnswers = {c.warningAnswer};
    if (c.dialogAnswer) window_.passwordAnswers = {*c.dialogAnswer};

    Handlers().OnSetPassword();

    ASSERT_EQ(window_.questions.size(), 1u);
    EXPECT_EQ(window_.questions[0], (Shown{Utf8(texts::kImportantTitle), Utf8(texts::kPasswordWarning)}));
    ASSERT_EQ(window_.passwordQuestions.size(), c.dialogAnswer ? 1u : 0u);
    if (c.dialogAnswer) {
      const auto& asked = window_.passwordQuestions[0];
      EXPECT_EQ(asked.title, texts::kPasswordDialogTitle);
      EXPECT_EQ(asked.prompt, texts::kPasswordPrompt);
      EXPECT_EQ(asked.confirmButton, texts::kPasswordConfirmButton);
      EXPECT_EQ(asked.cancelButton, texts::kPasswordCancelButton);
    }
    EXPECT_EQ(*program_.CurrentPassword().Get(), Native(c.passwordAfter));  // kept in the system's encoding
    if (c.notice) {
      ASSERT_EQ(window_.notices.size(), 1u);
      EXPECT_EQ(window_.notices[0], (Notice{Utf8(texts::kPasswordSet), 0, Utf8(texts::kNoticeTitle), 2500}));
    } else {
      EXPECT_TRUE(window_.notices.empty());
    }
  }
}

// The help tells everything the window does, and where the name log lies that the user must
// keep (found by a user's walk: it said nothing of these).
TEST_F(HandlersTest, HelpTellsWhatTheWindowDoesAndWhereTheNameLogLies) {
  Handlers().OnShowHelp();
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].title, Utf8(texts::kHelpTitle));
  const Utf8& help = window_.messages[0].text;
  EXPECT_EQ(help.rfind(texts::kHelpText, 0), 0u);
  for (Utf8View told : {Utf8View(u8"默认密码"), texts::kDeleteSourceCaption, texts::kMenuStop, Utf8View(u8"Esc"),
                        texts::kReportTitle, texts::kMenuShellVerb, texts::kMenuClearLog, texts::kMenuStrongMode,
                        texts::kAgeKeyFileName, texts::kHelpVersions}) {
    EXPECT_NE(help.find(told), Utf8::npos) << std::string(told.begin(), told.end());
  }
  Handlers().OnMainWindowCreated();
  EXPECT_NE(help.find(platform::Utf8FromSystemText(program_.LogFilePath())), Utf8::npos);
}

// The mark and the setting always say whether anything of the verb is in place: a verb written
// in part stays with both on, one that could not be removed keeps both on.
TEST_F(HandlersTest, ToggleShellVerbLeavesTheMarkAndTheSettingSayingWhatIsInPlace) {
  struct Case {
    const char* name;
    bool markBefore;
    bool succeeds;
    bool writtenInPart;
    bool markAfter;
    std::string settingAfter;
    Utf8 message;
    std::string verbCall;
    Utf8 failureText = {};  // what the verb tells of its failure
  };
  const std::string program = "register " + platform::ExecutablePath();
  const Utf8 told = u8"/home/ann/x: 权限不足";
  const Case cases[] = {
      {"on", false, true, false, true, Native(u8"真"), Utf8(texts::kShellVerbSetOk), program},
      {"on, refused", false, false, false, false, Native(u8"假"), Utf8(texts::kShellVerbSetFailed), program},
      {"off", true, true, false, false, Native(u8"假"), Utf8(texts::kShellVerbSetOk), "remove"},
      {"off, refused", true, false, false, true, Native(u8"真"), Utf8(texts::kShellVerbSetFailed), "remove"},
      // A verb that tells what failed is quoted instead of the advice to run as administrator.
      {"on, told", false, false, false, false, Native(u8"假"), u8"设置失败," + told, program, told},
      // Found with Thunar: one file manager's entry failed, the others were written, and the mark
      // showed on while the setting stayed off, so that each entry started a program that
      // ignored its path. Now what was written stays, with the mark and the setting on.
      {"on, written in part", false, false, true, true, Native(u8"真"), u8"部分设置失败(其余已设置):\r\n" + told,
       program, told},
      {"off, told", true, false, false, true, Native(u8"真"), u8"设置失败," + told, "remove", told},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.Reset();
    verb_ = FakeShellVerb();
    verb_.registerResult = verb_.removeResult = c.succeeds;
    verb_.writtenInPart = c.writtenInPart;
    verb_.failureText = c.failureText;
    window_.mark = c.markBefore;
    program_.WriteSetting(kKeyShellVerb, Native(c.markBefore ? texts::kTrue : texts::kFalse));

    Handlers().OnToggleShellVerb();

    EXPECT_EQ(window_.mark, c.markAfter);
    EXPECT_EQ(verb_.calls, std::vector<std::string>{c.verbCall});
    EXPECT_EQ(program_.ReadSetting(kKeyShellVerb), c.settingAfter);
    ASSERT_EQ(window_.messages.size(), 1u);
    EXPECT_EQ(window_.messages[0], (Shown{Utf8(texts::kNoticeTitle), c.message}));
  }
}

// Where the setting cannot be saved (here a settings file too large to be the program's), the
// verb goes back to what the setting still says, and the settings file is named.
TEST_F(HandlersTest, ToggleShellVerbTakesTheVerbBackWhenTheSettingCannotFollow) {
  const Text settingsFile = program_.Settings().Path();
  for (bool markBefore : {false, true}) {
    SCOPED_TRACE(markBefore);
    window_.Reset();
    verb_ = FakeShellVerb();
    window_.mark = markBefore;
    program_.WriteSetting(kKeyShellVerb, Native(markBefore ? texts::kTrue : texts::kFalse));
    const std::string before = test::ReadFile(settingsFile);
    WriteText(fs::path(settingsFile), before + std::string(kProfileFileSizeLimit, ';'));

    Handlers().OnToggleShellVerb();

    EXPECT_EQ(window_.mark, markBefore);
    const std::vector<std::string> back =
        markBefore ? std::vector<std::string>{"remove", "register " + platform::ExecutablePath()}
                   : std::vector<std::string>{"register " + platform::ExecutablePath(), "remove"};
    EXPECT_EQ(verb_.calls, back);
    ASSERT_EQ(window_.messages.size(), 1u);
    EXPECT_EQ(window_.messages[0].text,
              u8"设置失败," + platform::Utf8FromSystemText(settingsFile) + u8": " + Utf8(texts::kEntryNotWritten));
    WriteText(fs::path(settingsFile), before);
    EXPECT_EQ(program_.ReadSetting(kKeyShellVerb), Native(markBefore ? texts::kTrue : texts::kFalse));
  }
}

TEST_F(HandlersTest, ClosingRegistersTheVerbAgainOnlyWhileMarked) {
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked);
    window_.Reset();
    verb_ = FakeShellVerb();
    verb_.registerResult = false;  // a failure is not reported
    window_.mark = marked;
    Handlers().OnMainWindowDestroying();
    EXPECT_EQ(verb_.calls.size(), marked ? 1u : 0u);
    EXPECT_TRUE(window_.messages.empty());
  }
}

TEST_F(HandlersTest, ClosingDuringAJobStopsItWithNothingHalfDone) {
  const fs::path folder = home_.Folder("big");
  for (int n = 0; n < 40; ++n) {
    WriteText(folder / ("f" + std::to_string(n) + ".bin"), std::string(256 * 1024, static_cast<char>('a' + n % 26)));
  }
  auto& handlers = Handlers();
  handlers.OnMainWindowCreated();
  window_.HoldJobs();
  handlers.OnDroppedPath(folder.string().c_str());
  // The job is under way (it waits at the check box); the window closes.
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window_.ReleaseJobs();
  });
  handlers.OnMainWindowDestroying();
  release.join();

  EXPECT_FALSE(dispatcher_->Busy());
  // Every file is either untouched or converted with its record; no work file is left.
  int untouched = 0, converted = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".bin")) {
      ++untouched;
    } else if (name.ends_with(".bin.dlx")) {
      ++converted;
    } else {
      ADD_FAILURE() << "left behind: " << name;
    }
  }
  EXPECT_EQ(untouched + converted, 40);
  EXPECT_GT(untouched, 0) << "the job ran to its end instead of stopping";
}

TEST_F(HandlersTest, ADropIsOneJobForAllItsItemsAndASecondOneWhileBusyGetsTheBusyMessage) {
  const fs::path folder = home_.Folder("drop");
  WriteText(folder / "first.txt", "1");
  WriteText(folder / "second.txt", "2");
  fs::create_directories(folder / "inner");
  WriteText(folder / "inner/third.txt", "3");
  WriteText(folder / "late.txt", "4");
  auto& handlers = Handlers();
  handlers.OnMainWindowCreated();
  ASSERT_TRUE(window_.dropCallback);

  window_.HoldJobs();
  window_.dropCallback(
      {(folder / "first.txt").string(), (folder / "second.txt").string(), (folder / "inner").string()});
  window_.dropCallback({(folder / "late.txt").string()});
  window_.dropCallback({""});  // an empty path starts nothing and shows nothing
  window_.ReleaseJobs();
  WaitForJob();

  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0], (Shown{Utf8(texts::kNoticeTitle), Utf8(texts::kBusyText)}));
  EXPECT_TRUE(fs::exists(folder / "first.txt.dlx"));
  EXPECT_TRUE(fs::exists(folder / "second.txt.dlx"));
  EXPECT_TRUE(fs::exists(folder / "inner/third.txt.dlx"));
  EXPECT_FALSE(fs::exists(folder / "late.txt.dlx"));
  // One job: one done title, and the progress of all three files.
  const auto titles = window_.Titles();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), Utf8(texts::kTitleDone)), 1);
  EXPECT_NE(std::find(titles.begin(), titles.end(), Utf8(u8"当前进度: 3:3 100%")), titles.end());

  // Once the job has ended, the next drop starts a new one.
  window_.dropCallback({(folder / "late.txt").string()});
  ASSERT_TRUE(window_.WaitForTitle(Utf8(texts::kTitleDone), 2));
  dispatcher_->StopAndWait();
  EXPECT_TRUE(fs::exists(folder / "late.txt.dlx"));
}

TEST_F(HandlersTest, HandedOverPathsWaitForTheRunningJobWithoutAMessage) {
  const fs::path folder = home_.Folder("handed");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteText(folder / name, name);
  auto& handlers = Handlers();
  handlers.OnMainWindowCreated();
  window_.HoldJobs();
  handlers.OnDroppedPaths({(folder / "a.txt").string()});
  EXPECT_TRUE(handlers.OnHandedOverPaths({(folder / "b.txt").string()}));
  EXPECT_TRUE(handlers.OnHandedOverPaths({(folder / "c.txt").string()}));
  window_.ReleaseJobs();
  ASSERT_TRUE(window_.WaitForTitle(Utf8(texts::kTitleDone), 3));
  dispatcher_->StopAndWait();
  EXPECT_TRUE(window_.messages.empty());
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(fs::exists(folder / (std::string(name) + ".dlx")));
}

// A channel that holds what the test says, and writes down what the handlers make of it.
class FakeChannel final : public InstanceChannel {
 public:
  HandOverOutcome HandOver(const std::vector<Text>& paths) override {
    (void)paths;
    return HandOverOutcome::kNotTaken;
  }
  void Listen(PathsCallback onPaths) override { onPaths_ = std::move(onPaths); }
  std::size_t WaitingPaths() const override { return waiting; }
  std::size_t HoldWaiting() override {
    calls.push_back("hold");
    return waiting;
  }
  void DropWaiting() override {
    calls.push_back("drop");
    waiting = 0;
  }
  void DeliverWaiting() override { calls.push_back("deliver"); }
  bool Deliver(std::vector<Text> paths) { return onPaths_(std::move(paths)); }

  std::size_t waiting = 0;
  std::vector<std::string> calls;

 private:
  PathsCallback onPaths_;
};

// Closing asks only while handed-over paths wait, in the channel or in a job not yet started:
// OK drops them and closes, Cancel keeps the window and delivers them at once.
TEST_F(HandlersTest, ClosingWithHandedOverPathsWaitingAsksFirst) {
  const fs::path folder = home_.Folder("closing");
  for (const char* name : {"a.txt", "b.txt"}) WriteText(folder / name, name);
  auto& handlers = Handlers();
  handlers.OnMainWindowCreated();
  FakeChannel channel;
  handlers.ListenTo(channel);
  const Shown question{Utf8(texts::kImportantTitle), Utf8(texts::kCloseWithWaitingPathsQuestion)};

  EXPECT_TRUE(handlers.OnMainWindowClosing());  // nothing waits: no question
  EXPECT_TRUE(window_.questions.empty());

  channel.waiting = 2;
  window_.okCancelAnswers = {false};
  EXPECT_FALSE(handlers.OnMainWindowClosing());
  EXPECT_EQ(window_.questions, std::vector<Shown>{question});
  EXPECT_EQ(channel.calls, (std::vector<std::string>{"hold", "hold", "deliver"}));

  window_.okCancelAnswers = {true};
  EXPECT_TRUE(handlers.OnMainWindowClosing());
  EXPECT_EQ(channel.calls, (std::vector<std::string>{"hold", "hold", "deliver", "hold", "drop"}));
  EXPECT_EQ(window_.questions.size(), 2u);

  // Taken into a job that waits behind the running one: asked about as well.
  window_.HoldJobs();
  handlers.OnDroppedPaths({(folder / "a.txt").string()});
  EXPECT_TRUE(channel.Deliver({(folder / "b.txt").string()}));
  window_.okCancelAnswers = {false};
  EXPECT_FALSE(handlers.OnMainWindowClosing());
  EXPECT_EQ(window_.questions.size(), 3u);
  window_.ReleaseJobs();
  ASSERT_TRUE(window_.WaitForTitle(Utf8(texts::kTitleDone), 2));
  dispatcher_->StopAndWait();
  EXPECT_TRUE(fs::exists(folder / "b.txt.dlx"));  // kept: it ran
  EXPECT_TRUE(handlers.OnMainWindowClosing());
  EXPECT_EQ(window_.questions.size(), 3u);
  handlers.StopListening();
}

TEST_F(HandlersTest, AJobShowsStopAndItsProgressWhileItRunsAndStopEndsIt) {
  const fs::path folder = home_.Folder("big");
  for (int n = 0; n < 40; ++n) {
    WriteText(folder / ("f" + std::to_string(n) + ".bin"), std::string(256 * 1024, static_cast<char>('a' + n % 26)));
  }
  WriteText(folder.parent_path() / "waiting.txt", "w");
  auto& handlers = Handlers();
  handlers.OnMainWindowCreated();
  window_.HoldJobs();
  handlers.OnDroppedPaths({folder.string()});
  EXPECT_TRUE(handlers.OnHandedOverPaths({(folder.parent_path() / "waiting.txt").string()}));
  handlers.OnStopJob();  // returns at once; the job stops at its next check
  window_.ReleaseJobs();
  // Found by a user's walk: a stopped job ended with "当前已经全部处理完毕" (all done).
  ASSERT_TRUE(window_.WaitForTitle(Utf8(texts::kTitleStopped)));
  dispatcher_->StopAndWait();
  EXPECT_EQ(window_.Titles().back(), Utf8(texts::kTitleStopped));

  EXPECT_FALSE(dispatcher_->Busy());
  EXPECT_FALSE(fs::exists(folder.parent_path() / "waiting.txt.dlx")) << "a waiting job ran after the stop";
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_TRUE(entry.path().extension() == ".bin") << "left behind: " << entry.path();
  }
  // "停止" and the bar came with the job and went with it; a stop is no failure to report.
  const auto calls = window_.ProgressCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), "stop 1");
  EXPECT_EQ(calls[1], "show 0");
  EXPECT_EQ(calls[calls.size() - 2], "hide");
  EXPECT_EQ(calls.back(), "stop 0");
  EXPECT_EQ(window_.RunPosted(), 0u);
  EXPECT_TRUE(window_.messages.empty());
}

// Found by a user's walk: three large files dropped at once showed "0:3" up to 65 % and "1:3"
// to 97 %, never "2:3": files counted only once their group of outputs was committed. Now a
// file counts once it is converted. Told of every step here, the title shows the count while
// the job still has bytes to go.
TEST_F(HandlersTest, TheTitleCountsFilesAsTheyAreConverted) {
  const fs::path folder = home_.Folder("three");
  std::vector<Text> paths;
  for (const char* name : {"1.bin", "2.bin", "3.bin"}) {
    WriteText(folder / name, std::string(3 << 20, name[0]));
    paths.push_back((folder / name).string());
  }
  Handlers().OnMainWindowCreated();
  JobSettings everyStep = program_.Jobs();
  everyStep.progressInterval = std::chrono::milliseconds(0);
  JobDispatcher dispatcher(window_, everyStep);
  MainWindowHandlers handlers(program_, window_, kit_, verb_, dispatcher, {});
  handlers.OnDroppedPaths(paths);
  ASSERT_TRUE(window_.WaitForTitle(Utf8(texts::kTitleDone)));
  dispatcher.StopAndWait();

  // Counts never go back, two files count while the last one still has bytes to go, and the job
  // ends with all three.
  int lastCount = 0, lastPercent = 0;
  bool twoBeforeTheEnd = false;
  for (const Utf8& title : window_.Titles()) {
    int done = 0, total = 0, percent = 0;
    if (std::sscanf(std::string(Utf8Bytes(title)).c_str(), "当前进度: %d:%d %d%%", &done, &total, &percent) != 3) {
      continue;
    }
    EXPECT_EQ(total, 3);
    EXPECT_GE(done, lastCount) << std::string(Utf8Bytes(title));
    if (done == 2 && percent < 100) twoBeforeTheEnd = true;
    lastCount = done;
    lastPercent = percent;
  }
  EXPECT_TRUE(twoBeforeTheEnd) << "the count came only with the commit at the end";
  EXPECT_EQ(lastCount, 3);
  EXPECT_EQ(lastPercent, 100);
}

TEST_F(HandlersTest, AJobThatLeftFilesUnconvertedEndsWithOneReport) {
  const fs::path folder = home_.Folder("report");
  WriteText(folder / "fine.txt", "fine");
  auto& handlers = Handlers();
  handlers.OnMainWindowCreated();
  // Encrypted under the password in force, then decrypted under another.
  handlers.OnDroppedPaths({(folder / "fine.txt").string()});
  WaitForJob();
  EXPECT_EQ(window_.RunPosted(), 0u) << "a job where everything converted reports nothing";
  const auto calls = window_.ProgressCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show 100"), calls.end());
  EXPECT_EQ(calls.back(), "stop 0");
  const auto titles = window_.Titles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), Utf8(u8"正在处理中..... 100%")), titles.end());

  program_.CurrentPassword().Set("another");
  WriteText(folder / "orphan.dlx", "no record");
  handlers.OnDroppedPaths({(folder / "fine.txt.dlx").string(), (folder / "orphan.dlx").string()});
  // Found by a user's walk: a job whose files all went amiss ended with "当前已经全部处理完毕".
  ASSERT_TRUE(window_.WaitForTitle(Utf8(texts::kTitleDoneWithFilesAmiss)));
  dispatcher_->StopAndWait();
  EXPECT_EQ(window_.Titles().back(), Utf8(texts::kTitleDoneWithFilesAmiss));
  EXPECT_TRUE(window_.messages.empty()) << "the report waits for the window's thread";
  EXPECT_EQ(window_.RunPosted(), 1u);
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].title, Utf8(texts::kReportTitle));
  const Utf8& text = window_.messages[0].text;
  EXPECT_NE(text.find(u8"密码错误: 1 个"), Utf8::npos) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(u8"日志中没有文件名记录: 1 个"), Utf8::npos);
  EXPECT_NE(text.find(platform::Utf8FromSystemText((folder / "orphan.dlx").string())), Utf8::npos);
  EXPECT_TRUE(fs::exists(folder / "fine.txt.dlx"));
}

}  // namespace
}  // namespace qerith
