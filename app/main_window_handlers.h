#pragma once
// What the main window does when it is created, when a menu item is chosen, when something is
// dropped on it and when it closes: written once against MainWindowView, for every toolkit.
#include <memory>
#include <thread>
#include <vector>

#include "age/status.h"
#include "app/window_age_keys.h"
#include "text/text.h"

namespace qerith {

class InstanceChannel;
class JobDispatcher;
class MainWindowView;
class OwnAgeKey;
class Program;
class ShellVerb;
class SkinKit;

// The skin and the opacity of the main window.
inline constexpr int kMainWindowSkin = 8;
inline constexpr int kMainWindowAlpha = 210;
// How long the confirmations of the menu commands stay up.
inline constexpr int kNoticeTimeoutMs = 2500;

// The help text: what the window does, the default password, and where the name log lies that
// the user must keep.
Utf8 HelpText(const Program& program);

class MainWindowHandlers {
 public:
  // `commandLineArguments`: the arguments after the program's name, already split, each a
  // path that no longer depends on the current folder.
  MainWindowHandlers(Program& program, MainWindowView& window, SkinKit& skinKit, ShellVerb& shellVerb,
                     JobDispatcher& dispatcher, std::vector<Text> commandLineArguments);
  // Waits for a key being made. The jobs, which open ".age" files with keys held here, have
  // ended before (OnMainWindowDestroying, or the dispatcher's own end).
  ~MainWindowHandlers();
  MainWindowHandlers(const MainWindowHandlers&) = delete;
  MainWindowHandlers& operator=(const MainWindowHandlers&) = delete;

  // Once, when the window has been created and before its events are handled, in this order:
  // skin 8, opacity 210, the drop receiver, the name log's folder and LogFilePath, the default
  // password, the check mark of "右键关联" from the setting "关联右键" ("真" marks it), the
  // check mark of "强加密" from the setting "强加密" (where the key's recipient can be read),
  // and the command line when the verb's mark is on. From then on a dropped ".age" file is
  // decrypted whatever the mark.
  void OnMainWindowCreated();
  // "清理日志": asks first; deletes the name log (with its password checks; the journal of
  // jobs that may still run stays) and tells how it went.
  void OnClearLog();
  // "自设密码": warns, asks for the password, and makes it the one in force for this run.
  void OnSetPassword();
  // "强加密": turning it on makes the user's key the first time (its passphrase asked twice,
  // the key made off the window's thread, then where it lies and what losing it costs); while
  // it is marked, plain files become "<name>.age" for that key. The setting "强加密" keeps the
  // mark for the next start.
  void OnToggleStrongMode();
  // "查看帮助": HelpText in a box titled "软件帮助".
  void OnShowHelp();
  // "右键关联": registers the shell verb when the mark is off, removes it when it is on; then
  // the mark and the setting say whether anything of the verb is in place (a verb written in
  // part stays, and so does one that could not be removed). Where the setting cannot be saved,
  // the verb goes back to what the setting still says. Shows "设置成功"; on failure "设置失败,"
  // with what failed where the verb tells it, else "设置失败,请用管理员运行本程序"; where a
  // part was written, "部分设置失败(其余已设置):" with what failed.
  void OnToggleShellVerb();
  // The user asks the window to close: while handed-over paths wait (not yet in a job, or in a
  // job that has not started), asks whether to drop them. True when the window may close (OK:
  // their programs are told that they were dropped); false keeps it open and delivers them now.
  [[nodiscard]] bool OnMainWindowClosing();
  // The window is closing: registers the shell verb again while the mark is on, then stops a
  // running job cleanly and waits for it (the jobs waiting behind it are dropped).
  void OnMainWindowDestroying();
  // The command line's path as one request; nothing when there is no argument.
  void ProcessCommandLine();
  // One drop: one request for all its paths, in their order (the busy message while a job runs).
  void OnDroppedPaths(std::vector<Text> paths);
  // A drop of one item.
  void OnDroppedPath(const char* path);
  // Paths handed over by another program of this user: a job after those running and waiting.
  // True once the job is queued.
  [[nodiscard]] bool OnHandedOverPaths(std::vector<Text> paths);
  // Takes the paths that later programs hand over through `channel`, which OnMainWindowClosing
  // then asks about; until StopListening.
  void ListenTo(InstanceChannel& channel);
  void StopListening();
  // "停止": the running job stops cleanly and the waiting ones are dropped; the window stays.
  void OnStopJob();

 private:
  OwnAgeKey OwnKey() const;
  // Gives the jobs requested from now on the age settings of the mark `on`: ".age" files are
  // always opened (with the user's key), and plain files become them while `on`. False, with
  // `problem` set, when `on` cannot be had (the recipient unreadable).
  bool ApplyStrongMode(bool on, age::Status& problem);
  // The mark, the setting and the jobs' settings to `on`; tells the user what failed.
  bool SetStrongMode(bool on);
  // On the window's thread, once the key made for turning the mode on is there (or is not).
  void OnOwnKeyMade(const age::Status& made);

  Program& program_;
  MainWindowView& window_;
  SkinKit& skinKit_;
  ShellVerb& shellVerb_;
  JobDispatcher& dispatcher_;
  std::vector<Text> commandLineArguments_;
  InstanceChannel* channel_ = nullptr;
  bool askingToClose_ = false;
  WindowAgeKeys ageKeys_;
  std::thread keyMaker_;  // makes the user's key off the window's thread
  bool makingKey_ = false;
  // What the key maker's message to the window's thread finds gone once the handlers are.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qerith
