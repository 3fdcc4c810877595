// The main window: its form, its flags, the check box, the right-click menu, moving, closing
// (with paths that other programs handed over waiting), the skin and the title set from a
// job's thread.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/qt/local_socket_channel.h"
#include "app/settings_file.h"
#include "app/skin_data.h"
#include "common/system_texts.h"
#include "intake/file_manager_entries.h"
#include "intake/thunar_actions.h"
#include "platform/encoding.h"
#include "qt_test_support.h"
#include "support/thunar_files.h"

using qerith::test::AsQString;
using qerith::test::BoxAnswerer;
using qerith::test::ProgramInProcess;
namespace texts = qerith::texts;
namespace fs = std::filesystem;

namespace {

// Found by object name and owned by the window; null when the form has no menu of that name.
QMenu* SettingsMenu(QWidget& window) { return window.findChild<QMenu*>(QStringLiteral("menuSettings")); }

QCheckBox* DeleteSourceBox(QWidget& window) { return window.findChild<QCheckBox*>(QStringLiteral("选择框1")); }

}  // namespace

// The test slots start from a new window on a new temporary home, so a ticked box, a mark or a
// setting changed in one doesn't reach the next.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void formTitleSizePlaceAndFlags() {
    ProgramInProcess program;
    program.CreateAndShow();
    auto& window = program.window();

    QCOMPARE(window.windowTitle(), AsQString(texts::kWindowTitle));
    // The frame is included in this size, and the tests expect to run without a window manager
    // that would add one.
    QCOMPARE(window.frameGeometry().size(), QSize(380, 220));
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    // QRect::center() works in whole pixels and rounds, so a window placed in the middle may still
    // differ by a pixel in x and in y.
    QVERIFY((window.frameGeometry().center() - screenCentre).manhattanLength() <= 2);

    const Qt::WindowFlags flags = window.windowFlags();
    // The window type is a value within the mask, not a single flag: the bits of Qt::Dialog are
    // also part of Qt::Tool, so testFlag() could not tell the two apart.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    // The group box frames the check box; the menu bar shows nothing.
    auto* group = window.findChild<QGroupBox*>(QStringLiteral("分组框1"));
    QVERIFY(group);
    // Larger than the 380 by 220 window, so the right and bottom edges of the group's frame fall
    // outside what is seen.
    QCOMPARE(group->geometry(), QRect(0, 0, 400, 250));
    QVERIFY(group->title().isEmpty());
    QCheckBox* box = DeleteSourceBox(window);
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), group);
    QCOMPARE(box->geometry(), QRect(8, 8, 104, 24));
    QCOMPARE(box->text(), AsQString(texts::kDeleteSourceCaption));
    QVERIFY(box->isChecked());
    QCOMPARE(box->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!window.menuBar()->isVisible());
  }

  void skinAndOpacity() {
    ProgramInProcess program;
    program.CreateAndShow();
    QVERIFY(program.skinKit().AppliedSkin().has_value());
    // The expected name and colour come from the same skin block through the same parser, so the
    // test holds no colour values that would have to follow a change of the skin.
    const auto skin8 = qerith::ParseSkinBlock(qerith::SkinData(8).data(), qerith::SkinData(8).size());
    QCOMPARE(program.skinKit().AppliedSkin()->name, skin8->name);
    const auto& face = skin8->face;
    QCOMPARE(program.window().palette().color(QPalette::Window), QColor(face.red, face.green, face.blue));
    // Qt keeps opacity as a fraction from 0 to 1, so 210 of 255 is about 0.8235. Multiplying back
    // and rounding absorbs the small error of the stored value.
    QCOMPARE(qRound(program.window().windowOpacity() * 255), 210);
    QCOMPARE(QString::fromStdString(
                 program.program().ReadSetting(qerith::platform::SystemTextFromUtf8(texts::kKeySkinNumber))),
             QStringLiteral("8"));
  }

  void checkBoxIsReadFromAnyThread() {
    ProgramInProcess program;
    program.CreateAndShow();
    // join() blocks the window's thread while the other one reads, so no events are handled
    // meanwhile. DeleteSourceChosen() must therefore answer without the window's thread; a call
    // that waited for it would hang here. The join also makes the plain bool readable afterwards.
    auto readOnAnotherThread = [&] {
      bool ticked = false;
      std::thread job([&] { ticked = program.window().DeleteSourceChosen(); });
      job.join();
      return ticked;
    };
    QVERIFY(readOnAnotherThread());
    QTest::mouseClick(DeleteSourceBox(program.window()), Qt::LeftButton);
    QVERIFY(!DeleteSourceBox(program.window())->isChecked());
    QVERIFY(!readOnAnotherThread());
  }

  void titleSetFromAnotherThreadArrivesInOrder() {
    ProgramInProcess program;
    program.CreateAndShow();
    std::thread job([&] {
      for (int n = 1; n <= 50; ++n) program.window().SetTitle(u8"title " + qerith::Utf8FromBytes(std::to_string(n)));
    });
    // The thread ends before this one handles events again, so SetTitle() may not wait for the
    // window; the titles arrive once WaitForTitle() runs the event loop.
    job.join();
    QVERIFY(program.WaitForTitle(QStringLiteral("title 50")));
    QStringList expected;
    for (int n = 1; n <= 50; ++n) expected << QStringLiteral("title %1").arg(n);
    // The whole list is compared, so a title lost, merged with the next or out of order fails, and
    // so does one recorded before the first of the fifty.
    QCOMPARE(program.titles(), expected);
  }

  void rightButtonOpensTheMenuBesideTheMouse() {
    ProgramInProcess program;
    program.CreateAndShow();
    auto& window = program.window();
    QMenu* menu = SettingsMenu(window);
    QVERIFY(menu);
    QCOMPARE(menu->title(), AsQString(texts::kMenuTitle));
    QStringList items;
    for (QAction* action : menu->actions()) {
      // Hidden actions are still part of actions(), so they are passed over to get what the user
      // sees.
      if (!action->isVisible()) continue;
      QVERIFY(action->isEnabled());
      items << action->text();
    }
    // "停止" is there only while a job runs.
    QCOMPARE(items, (QStringList{AsQString(texts::kMenuClearLog), AsQString(texts::kMenuSetPassword),
                                 AsQString(texts::kMenuShellVerb), AsQString(texts::kMenuStrongMode),
                                 AsQString(texts::kMenuHelp)}));

    const QPoint inside(150, 100);
    // A press without a release is enough: the menu opens on the press.
    QTest::mousePress(window.centralWidget(), Qt::RightButton, {}, inside);
    QVERIFY(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    // The menu's corner lies 3 pixels right of and below the mouse: a press at (150, 100) in the
    // central widget puts it at (153, 103), counted from that widget's corner on the screen.
    QCOMPARE(menu->pos(), window.centralWidget()->mapToGlobal(inside) + QPoint(3, 3));
    QVERIFY(!menu->actions()[2]->isChecked());
    menu->hide();
  }

  void anItemMayBeChosenWithEitherButton() {
    ProgramInProcess program;
    program.CreateAndShow();
    QMenu* menu = SettingsMenu(program.window());
    QAction* help = program.window().findChild<QAction*>(QStringLiteral("actionHelp"));
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      QTest::mousePress(program.window().centralWidget(), Qt::RightButton, {}, QPoint(100, 50));
      QVERIFY(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
      // A new answerer in each round, so the count of seen boxes starts at zero again.
      BoxAnswerer answerer;
      answerer.Then(BoxAnswerer::Answer::Ok);
      // The position is in the menu's own coordinates and needs the open menu's layout, hence the
      // wait for it above.
      QTest::mouseClick(menu, button, {}, menu->actionGeometry(help).center());
      QVERIFY(QTest::qWaitFor([&] { return answerer.seen().size() == 1; }, 5000));
      QCOMPARE(answerer.seen()[0].title, AsQString(texts::kHelpTitle));
      // The help box is modal and would block the window, so the next round's right click has to
      // wait until it has gone.
      QVERIFY(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 5000));
    }
  }

  void theMarkFollowsTheSettingAndTheToggle() {
    ProgramInProcess program;
    // Written before the window is created, because creation is when the mark is taken from the
    // setting.
    program.program().WriteSetting(qerith::platform::SystemTextFromUtf8(texts::kKeyShellVerb),
                                   qerith::platform::SystemTextFromUtf8(texts::kTrue));
    program.CreateAndShow();
    // The index counts hidden actions too, so this is the shell verb's item only while two
    // actions, shown or hidden, come before it.
    QAction* verb = SettingsMenu(program.window())->actions()[2];
    QVERIFY(verb->isChecked());

    BoxAnswerer answerer;
    answerer.Then(BoxAnswerer::Answer::Ok);
    verb->trigger();  // as a click on the item does
    QVERIFY(!verb->isChecked());
    // One call in all: creating the window with the setting on did not register the entry again.
    QCOMPARE(program.verb().calls, std::vector<std::string>{"remove"});
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    QCOMPARE(answerer.seen()[0].text, AsQString(texts::kShellVerbSetOk));
    QCOMPARE(answerer.seen()[0].title, AsQString(texts::kNoticeTitle));

    // Nothing written: the mark stays off with the setting (it showed on before, with no entry).
    program.verb().registerResult = false;
    // The fake now reports a failed registration, so this trigger tries to turn the mark on and
    // must end with it off.
    answerer.Then(BoxAnswerer::Answer::Ok);
    verb->trigger();
    QVERIFY(!verb->isChecked());
    QCOMPARE(answerer.seen().size(), std::size_t{2});
    QCOMPARE(answerer.seen()[1].text, AsQString(texts::kShellVerbSetFailed));
    // The setting has to agree with the mark, or the next start would show a mark with no entry
    // behind it.
    QCOMPARE(program.program().ReadSetting(qerith::platform::SystemTextFromUtf8(texts::kKeyShellVerb)),
             qerith::platform::SystemTextFromUtf8(texts::kFalse));
  }

  // Found with Thunar and PCManFM-Qt: with Thunar's system file (a document type) not
  // understood, "右键关联" said "设置失败" yet showed the mark, wrote the other file managers'
  // entries and never saved the setting, so each entry started a program that ignored its path.
  // Here with the real entries below a temporary home, one of them the user's own: what can be
  // written is, Thunar's file begins as a copy of the system's, and the mark and the setting
  // are on; turning it off takes every entry back.
  void theToggleWithTheFileManagersEntriesKeepsTheSettingWithWhatIsWritten() {
    // Declared before the program, which keeps a pointer to it, so that it is destroyed after the
    // program.
    qerith::FileManagerEntries entries;
    ProgramInProcess program({}, &entries);
    const fs::path system = program.home().Folder("xdg system");
    fs::create_directories(system / "Thunar");
    std::ofstream(system / "Thunar/uca.xml", std::ios::binary) << qerith::test::kSystemsThunarActions;
    // Points the search for system-wide configuration at the temporary folder, so the machine's
    // own Thunar file plays no part. It must be set before the toggle that reads it.
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(system.string()));
    // A failed check returns from the test at once; the destructor still clears the variable, so
    // later tests don't inherit it.
    struct Unset {
      ~Unset() { qunsetenv("XDG_CONFIG_DIRS"); }
    } unset;
    // The user's own script already has the name that the program's Nautilus entry would take.
    // This is the one entry that can't be written.
    const fs::path own = program.home().home() / ".local/share/nautilus/scripts/Qerith";
    fs::create_directories(own.parent_path());
    std::ofstream(own, std::ios::binary) << "#!/bin/sh\necho the user's own\n";
    program.CreateAndShow();
    QAction* verb = SettingsMenu(program.window())->actions()[2];
    QVERIFY(!verb->isChecked());
    const auto setting = [&] {
      return program.program().ReadSetting(qerith::platform::SystemTextFromUtf8(texts::kKeyShellVerb));
    };

    BoxAnswerer answerer;
    answerer.Then(BoxAnswerer::Answer::Ok);
    verb->trigger();
    QVERIFY(verb->isChecked());
    QCOMPARE(setting(), qerith::platform::SystemTextFromUtf8(texts::kTrue));
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    const QString told = answerer.seen()[0].text;
    // Partial success is told as such, and the message names the file that stood in the way, while
    // the mark and the setting stay on for the entries that were written.
    QVERIFY2(told.startsWith(AsQString(u8"部分设置失败")), qPrintable(told));
    QVERIFY2(told.contains(QString::fromStdString(own.string())), qPrintable(told));
    const fs::path uca = program.home().home() / ".config/Thunar/uca.xml";
    std::ifstream in(uca, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    const std::string& systems = qerith::test::kSystemsThunarActions;
    // The new action goes in just before the last closing tag: "<actions>A</actions>" becomes
    // "<actions>A", the action, "</actions>". Cut at that tag, both texts must be the same, which
    // shows that the system's own actions were copied unchanged.
    QCOMPARE(written.substr(0, systems.rfind("</actions>")), systems.substr(0, systems.rfind("</actions>")));
    QVERIFY(written.find(qerith::kThunarActionId) != std::string::npos);
    QVERIFY(fs::exists(program.home().home() / ".local/share/file-manager/actions/qerith.desktop"));

    answerer.Then(BoxAnswerer::Answer::Ok);
    verb->trigger();
    QVERIFY(!verb->isChecked());
    QCOMPARE(setting(), qerith::platform::SystemTextFromUtf8(texts::kFalse));
    QCOMPARE(answerer.seen().size(), std::size_t{2});
    QCOMPARE(answerer.seen()[1].text, AsQString(texts::kShellVerbSetOk));
    QVERIFY(!fs::exists(program.home().home() / ".local/share/file-manager/actions/qerith.desktop"));
    std::ifstream again(uca, std::ios::binary);
    // Removal takes out just what was added: the user's copy stays as a file and is byte for byte
    // the system's again.
    QCOMPARE(std::string((std::istreambuf_iterator<char>(again)), {}), systems);
    QVERIFY(fs::exists(own));
  }

  void escapeClosesTheWindowAndTheClosingIsHandled() {
    ProgramInProcess program;
    program.CreateAndShow();
    // Sets the mark alone, without the toggle, so no call to the verb is recorded before the
    // window closes.
    program.window().SetShellVerbMark(true);
    QSignalSpy closed(&program.window(), &qerith::qt::QtMainWindow::Closed);
    DeleteSourceBox(program.window())->setFocus();  // Esc reaches the window from its child too
    QTest::keyClick(DeleteSourceBox(program.window()), Qt::Key_Escape);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!program.window().isVisible());
    QCOMPARE(program.verb().calls.size(), std::size_t{1});  // registered again while marked
  }

  // Paths handed over in the last moments before the window closes are never lost: the user
  // is asked; keeping them keeps the window and runs them, dropping them tells their program.
  void closingWithHandedOverPathsWaitingAsksFirst() {
    ProgramInProcess program;
    program.CreateAndShow();
    const std::filesystem::path folder = program.home().Folder("closing");
    const std::filesystem::path run = program.home().Folder("run");
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    const qerith::Text documents = "/home/ann/Documents/";
    // The sender below builds its channel from the same two values, which is how the two ends find
    // each other.
    qerith::qt::LocalSocketChannel channel(documents, run.string());
    program.handlers().ListenTo(channel);
    QVERIFY(channel.Serving());
    QSignalSpy closed(&program.window(), &qerith::qt::QtMainWindow::Closed);
    // The order matters: "kept.txt" leaves the window open for the second round, while
    // "dropped.txt" closes it. The spy counts over both rounds, so it must read 0 and then 1.
    for (const char* name : {"kept.txt", "dropped.txt"}) {
      const bool keep = std::string(name) == "kept.txt";
      const std::filesystem::path file = folder / name;
      std::ofstream(file) << name;
      // -1 stands for "no outcome yet". It is atomic because the sender's thread writes it while
      // this one polls.
      std::atomic<int> outcome{-1};
      // The sender learns its outcome only after the user has answered, so it can't run on this
      // thread, which has to handle the window's events. The jthread joins at the end of the
      // round, before the variables it uses go.
      std::jthread sender([&] {
        qerith::qt::LocalSocketChannel other(documents, run.string());
        outcome = static_cast<int>(other.HandOver({file.string()}));
      });
      // Esc must not come before the path has arrived: with nothing waiting, the window would
      // close without a question.
      QVERIFY(QTest::qWaitFor([&] { return channel.WaitingPaths() == 1; }, 10000));
      BoxAnswerer answerer;
      // The question is about closing, so Cancel keeps the window and the paths, and OK closes it
      // and drops them.
      answerer.Then(keep ? BoxAnswerer::Answer::Cancel : BoxAnswerer::Answer::Ok);
      QTest::keyClick(&program.window(), Qt::Key_Escape);
      QVERIFY(QTest::qWaitFor([&] { return outcome.load() != -1; }, 10000));
      QCOMPARE(answerer.seen().size(), std::size_t{1});
      QCOMPARE(answerer.seen()[0].title, AsQString(texts::kImportantTitle));
      QCOMPARE(answerer.seen()[0].text, AsQString(texts::kCloseWithWaitingPathsQuestion));
      if (keep) {
        QCOMPARE(outcome.load(), static_cast<int>(qerith::HandOverOutcome::kTaken));
        QCOMPARE(closed.count(), 0);
        QVERIFY(program.window().isVisible());
        QVERIFY(program.WaitForTitle(AsQString(texts::kTitleDone)));
        // The end title may show while the dispatcher is still busy; the second round should start
        // with no job running.
        QVERIFY(QTest::qWaitFor([&] { return !program.dispatcher().Busy(); }, 10000));
        QVERIFY(std::filesystem::exists(file.string() + ".dlx"));
      } else {
        QCOMPARE(outcome.load(), static_cast<int>(qerith::HandOverOutcome::kDropped));
        QCOMPARE(closed.count(), 1);
        QVERIFY(std::filesystem::exists(file));
        QVERIFY(!std::filesystem::exists(file.string() + ".dlx"));
      }
    }
    // The handlers were given a reference to `channel`, which is declared after the program and so
    // destroyed before it. They have to let go of it first.
    program.handlers().StopListening();
  }

  void leftButtonAnywhereMovesTheWindow() {
    ProgramInProcess program;
    program.CreateAndShow();
    auto& window = program.window();
    // Where the desktop offers a system move the desktop moves the window; here there is no
    // window manager, so the window follows the mouse itself.
    if (window.windowHandle()->startSystemMove()) QSKIP("the desktop moves windows itself here");
    const QPoint before = window.pos();
    QWidget* surface = window.centralWidget();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(surface, QPoint(240, 170));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(240, 170));
    // The mouse goes from (200, 150) to (240, 170), so the window must end 40 to the right and 20
    // down. The release reports the last position again and must not add a second step.
    QVERIFY(QTest::qWaitFor([&] { return window.pos() == before + QPoint(40, 20); }, 2000));
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
