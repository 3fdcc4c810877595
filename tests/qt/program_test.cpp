// The program itself, started as a file manager or a user starts it, under a temporary home:
// the command line at start, drops from another X client, the entries written at the end, and
// closing the window in the middle of a job.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <sstream>

#include "support/temp_home.h"
#include "app/settings_file.h"
#include "common/md5.h"
#include "common/system_texts.h"
#include "platform/encoding.h"
#include "common/whole_file.h"

namespace fs = std::filesystem;
namespace texts = qerith::texts;

namespace {

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QString RunTool(const QStringList& arguments, bool* ok) {
  QProcess tool;
  tool.start(QStringLiteral(QERITH_X11_TOOL), arguments);
  *ok = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed() + QString::fromUtf8(tool.readAllStandardError());
}

// The program running in its own process with HOME at a temporary folder.
class RunningProgram {
 public:
  RunningProgram(const fs::path& home, const QStringList& arguments, const fs::path& workingFolder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    // Programs of one test find each other, and none of another test's or the user's.
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(QERITH_PROGRAM), arguments);
  }
  ~RunningProgram() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // The program's window, once it shows; empty when it did not within 20 s.
  QString Window() {
    if (!window_.isEmpty()) return window_;
    if (!process_.waitForStarted(10000)) return QString();
    (void)QTest::qWaitFor(
        [&] {
          bool ok = false;
          QString found = RunTool({QStringLiteral("find-pid"), QString::number(process_.processId())}, &ok);
          if (ok) window_ = found;
          return ok;
        },
        20000);
    return window_;
  }
  bool Close() {
    bool ok = false;
    RunTool({QStringLiteral("close"), Window()}, &ok);
    return ok;
  }
  bool WaitForExit(int milliseconds) { return process_.waitForFinished(milliseconds); }
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  void Kill() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  int ExitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

 private:
  QProcess process_;
  QString window_;
};

// The settings file of the program as its first start would find it: the key in the section of
// the program's own build.
void SetShellVerbSetting(const fs::path& home, const std::string& value) {
  const fs::path folder = home / "Documents/tovrel/soft";
  fs::create_directories(folder);
  const std::string section = qerith::DigestText(qerith::ReadWholeFile(QERITH_PROGRAM));
  QVERIFY(qerith::WriteProfileString((folder / "pz.ini").string(), section,
                                     qerith::platform::SystemTextFromUtf8(texts::kKeyShellVerb), value));
}

bool WaitForFile(const fs::path& path) {
  return QTest::qWaitFor([&] { return fs::exists(path); }, 20000);
}

fs::path NautilusEntry(const fs::path& home) { return home / ".local/share/nautilus/scripts/Qerith"; }

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X display");
  }

  void commandLineIsTakenWhileTheMarkIsOn() {
    qerith::test::TempHome home;
    const fs::path folder = home.Folder("some files");
    WriteText(folder / "my file.txt", "secret");
    SetShellVerbSetting(home.home(), qerith::platform::SystemTextFromUtf8(texts::kTrue));

    // As a file manager starts it: one argument, a name with a blank, relative to the folder.
    RunningProgram program(home.home(), {QStringLiteral("my file.txt")}, folder);
    QVERIFY(!program.Window().isEmpty());
    QVERIFY(WaitForFile(folder / "my file.txt.dlx"));
    QVERIFY(QTest::qWaitFor([&] { return !fs::exists(folder / "my file.txt"); }, 20000));

    QVERIFY(program.Close());
    QVERIFY(program.WaitForExit(20000));
    QCOMPARE(program.ExitCode(), 0);
    // While the mark is on, the context-menu entries are written again at every end.
    QVERIFY(fs::exists(NautilusEntry(home.home())));
  }

  void commandLineIsIgnoredWhileTheMarkIsOff() {
    qerith::test::TempHome home;
    const fs::path folder = home.Folder("files");
    WriteText(folder / "ignored.txt", "stays");
    WriteText(folder / "dropped.txt", "goes");
    SetShellVerbSetting(home.home(), qerith::platform::SystemTextFromUtf8(texts::kFalse));

    RunningProgram program(home.home(), {QString::fromStdString((folder / "ignored.txt").string())}, folder);
    const QString window = program.Window();
    QVERIFY(!window.isEmpty());

    // What the desktop learns of the window: its title, a tool window kept above the others,
    // and no maximize function or button.
    bool ok = false;
    QCOMPARE(RunTool({QStringLiteral("title"), window}, &ok),
             QString::fromUtf8(texts::kWindowTitle.data(), static_cast<qsizetype>(texts::kWindowTitle.size())));
    const QStringList type = RunTool({QStringLiteral("atoms"), window, "_NET_WM_WINDOW_TYPE"}, &ok).split('\n');
    QVERIFY(ok);
    QCOMPARE(type.value(0), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
    const QStringList state = RunTool({QStringLiteral("atoms"), window, "_NET_WM_STATE"}, &ok).split('\n');
    QVERIFY(state.contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    const QStringList motif = RunTool({QStringLiteral("numbers"), window, "_MOTIF_WM_HINTS"}, &ok).split('\n');
    QVERIFY(ok && motif.size() >= 3);
    constexpr unsigned kFunctionMaximize = 0x10, kDecorationMaximize = 0x40, kFunctionClose = 0x20;
    QVERIFY((motif[1].toUInt() & kFunctionMaximize) == 0);
    QVERIFY((motif[1].toUInt() & kFunctionClose) != 0);
    QVERIFY((motif[2].toUInt() & kDecorationMaximize) == 0);
    // The window is up and takes drops; the path on the command line started nothing.
    const QString output =
        RunTool({QStringLiteral("drag"), window, QString::fromStdString((folder / "dropped.txt").string())}, &ok);
    QVERIFY2(ok, qPrintable(output));
    QVERIFY(WaitForFile(folder / "dropped.txt.dlx"));
    QVERIFY(program.Close());
    QVERIFY(program.WaitForExit(20000));
    QCOMPARE(program.ExitCode(), 0);

    QCOMPARE(ReadText(folder / "ignored.txt"), std::string("stays"));
    QVERIFY(!fs::exists(folder / "ignored.txt.dlx"));
    QVERIFY(!fs::exists(NautilusEntry(home.home())));
  }

  void programsStartedWithPathsShareOneWindow() {
    qerith::test::TempHome home;
    const fs::path folder = home.Folder("chosen");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) WriteText(folder / name, name);
    SetShellVerbSetting(home.home(), qerith::platform::SystemTextFromUtf8(texts::kTrue));
    auto started = [&](const char* name) {
      return std::make_unique<RunningProgram>(home.home(), QStringList{QString::fromUtf8(name)}, folder);
    };

    // One action of a file manager on three items starts three programs at once.
    std::vector<std::unique_ptr<RunningProgram>> programs;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) programs.push_back(started(name));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) QVERIFY(WaitForFile(folder / (std::string(name) + ".dlx")));
    // Two of them handed their path over and ended; one window remains.
    QVERIFY(QTest::qWaitFor(
        [&] { return std::count_if(programs.begin(), programs.end(), [](auto& p) { return p->Running(); }) == 1; },
        20000));
    RunningProgram* window = nullptr;
    for (auto& program : programs) {
      if (program->Running()) {
        window = program.get();
      } else {
        QCOMPARE(program->ExitCode(), 0);
      }
    }
    QVERIFY(!window->Window().isEmpty());

    // A later one hands its path to the window too.
    auto later = started("d.txt");
    QVERIFY(later->WaitForExit(20000));
    QCOMPARE(later->ExitCode(), 0);
    QVERIFY(WaitForFile(folder / "d.txt.dlx"));
    QVERIFY(window->Running());

    // A window that died leaves its socket behind: the next program becomes the window.
    window->Kill();
    auto next = started("e.txt");
    QVERIFY(!next->Window().isEmpty());
    QVERIFY(WaitForFile(folder / "e.txt.dlx"));
    QVERIFY(next->Close());
    QVERIFY(next->WaitForExit(20000));
    QCOMPARE(next->ExitCode(), 0);
  }

  // Under a window manager, where minimizing means something: a minimized window comes back
  // when another program hands it paths, so that the user sees the job.
  void aMinimizedWindowComesBackWithHandedOverPaths() {
    // Made first: the window manager keeps its log below the home, the test's own.
    qerith::test::TempHome home;
    QProcess manager;
    manager.start(QStringLiteral("openbox"), {});
    if (!manager.waitForStarted(5000)) QSKIP("openbox (a window manager) is missing");
    QTest::qWait(1000);
    const fs::path folder = home.Folder("later");
    WriteText(folder / "first.txt", "1");
    WriteText(folder / "second.txt", "2");
    SetShellVerbSetting(home.home(), qerith::platform::SystemTextFromUtf8(texts::kTrue));

    RunningProgram window(home.home(), {QStringLiteral("first.txt")}, folder);
    const QString id = window.Window();
    QVERIFY(!id.isEmpty());
    QVERIFY(WaitForFile(folder / "first.txt.dlx"));
    auto state = [&] {
      bool ok = false;
      return RunTool({QStringLiteral("numbers"), id, QStringLiteral("WM_STATE")}, &ok).section('\n', 0, 0);
    };
    bool ok = false;
    RunTool({QStringLiteral("minimize"), id}, &ok);
    QVERIFY(ok);
    QVERIFY2(QTest::qWaitFor([&] { return state() == QStringLiteral("3"); }, 10000), "not minimized");  // IconicState

    RunningProgram later(home.home(), {QStringLiteral("second.txt")}, folder);
    QVERIFY(later.WaitForExit(20000));
    QCOMPARE(later.ExitCode(), 0);
    QVERIFY(WaitForFile(folder / "second.txt.dlx"));
    QVERIFY2(QTest::qWaitFor([&] { return state() == QStringLiteral("1"); }, 10000), "still minimized");  // NormalState
    QVERIFY(window.Close());
    QVERIFY(window.WaitForExit(20000));
    manager.terminate();
    manager.waitForFinished(5000);
  }

  void closingDuringAJobStopsItAndLosesNothing() {
    qerith::test::TempHome home;
    const fs::path folder = home.Folder("many");
    constexpr int kFiles = 600;
    auto content = [](int n) { return std::string(128 * 1024, static_cast<char>('A' + n % 50)) + std::to_string(n); };
    for (int n = 0; n < kFiles; ++n) WriteText(folder / ("f" + std::to_string(n) + ".bin"), content(n));
    SetShellVerbSetting(home.home(), qerith::platform::SystemTextFromUtf8(texts::kTrue));

    RunningProgram program(home.home(), {QString::fromStdString(folder.string())}, folder);
    QVERIFY(!program.Window().isEmpty());
    // Close as soon as the job has converted something.
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".dlx") return true;
          }
          return false;
        },
        20000));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(program.Close());
    QVERIFY(program.WaitForExit(20000));
    const qint64 ended = clock.elapsed();
    QCOMPARE(program.ExitCode(), 0);
    qInfo("the program ended %lld ms after the window was closed", static_cast<long long>(ended));
    QVERIFY2(ended < 5000, qPrintable(QStringLiteral("ended only after %1 ms").arg(ended)));

    // Each file is either untouched, or encrypted with a record that brings it back.
    int untouched = 0;
    std::vector<std::string> encrypted;
    for (int n = 0; n < kFiles; ++n) {
      const fs::path file = folder / ("f" + std::to_string(n) + ".bin");
      if (fs::exists(file)) {
        QCOMPARE(ReadText(file), content(n));
        ++untouched;
      } else {
        QVERIFY2(fs::exists(file.string() + ".dlx"), file.c_str());
        encrypted.push_back(file.string() + ".dlx");
      }
    }
    QVERIFY2(untouched > 0, "the job ran to its end before the window closed");
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      QVERIFY2(name.ends_with(".bin") || name.ends_with(".bin.dlx"), name.c_str());  // no work file left
    }
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.home().string()));
    cli.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--delete-source")};
    for (const std::string& path : encrypted) arguments << QString::fromStdString(path);
    cli.start(QStringLiteral(QERITH_CLI), arguments);
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    for (int n = 0; n < kFiles; ++n) {
      QCOMPARE(ReadText(folder / ("f" + std::to_string(n) + ".bin")), content(n));
    }
  }
};

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
