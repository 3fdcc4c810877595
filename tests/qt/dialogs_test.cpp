// The menu commands through the real boxes and dialogs, answered the way a user answers them,
// and the timed notice.
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/main_window_view.h"
#include "app/qt/message_boxes.h"
#include "app/qt/timed_notice.h"
#include "common/program_values.h"
#include "common/system_texts.h"
#include "qt_test_support.h"

using qerith::test::AsQString;
using qerith::test::BoxAnswerer;
using qerith::test::ProgramInProcess;
using Answer = qerith::test::BoxAnswerer::Answer;
namespace texts = qerith::texts;

namespace {

// The boxes are expected to report bare line feeds, so each CR LF becomes LF before the
// comparison: "a\r\nb" is compared as "a\nb".
QString Shown(qerith::Utf8View utf8) { return AsQString(utf8).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Dereferences what Get() returns without a check, so a current password must exist. An empty one
// still counts, as the "empty field" row expects.
std::string Password(ProgramInProcess& program) { return *program.program().CurrentPassword().Get(); }

}  // namespace

// Each test builds its own program and queues its answers before it calls a command, because the
// command returns only once its boxes have closed. After that, the answerer's list of seen boxes
// tells which ones opened, in order, and what they showed.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row queues exactly as many answers as it expects boxes. The chain is warning, dialog,
  // notice, and it stops at the first Cancel or Escape.
  void setPassword_data() {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("password");
    const QString question = QString::fromLatin1(qerith::qt::kQuestionBoxName);
    const QString dialog = QString::fromLatin1(qerith::qt::kPasswordDialogName);
    const QString notice = QString::fromLatin1(qerith::qt::kTimedNoticeName);
    // The password in force before the command; the four rows that back out expect to find it
    // again.
    const QString unchanged = QStringLiteral("30516948");
    QTest::newRow("cancel in the warning")
        << QList<int>{int(Answer::Cancel)} << QString() << QStringList{question} << unchanged;
    QTest::newRow("esc in the warning") << QList<int>{int(Answer::Escape)} << QString() << QStringList{question}
                                        << unchanged;
    QTest::newRow("cancel in the dialog")
        << QList<int>{int(Answer::Ok), int(Answer::Cancel)} << QString() << QStringList{question, dialog} << unchanged;
    // Text is typed before Escape, so this row also shows that a dismissed dialog discards its
    // input.
    QTest::newRow("esc in the dialog") << QList<int>{int(Answer::Ok), int(Answer::Escape)} << QStringLiteral("123")
                                       << QStringList{question, dialog} << unchanged;
    // Confirming an empty field is not a cancel: the notice still appears and the password becomes
    // empty.
    QTest::newRow("empty field") << QList<int>{int(Answer::Ok), int(Answer::Ok), int(Answer::Ok)} << QString()
                                 << QStringList{question, dialog, notice} << QString();
    // Mixed case, a space and a character outside ASCII must all come back unchanged.
    QTest::newRow("letters as typed") << QList<int>{int(Answer::Ok), int(Answer::Ok), int(Answer::Ok)}
                                      << QStringLiteral("Ab c9密") << QStringList{question, dialog, notice}
                                      << QStringLiteral("Ab c9密");
  }

  void setPassword() {
    QFETCH(QList<int>, answers);
    QFETCH(QString, typed);
    QFETCH(QStringList, boxes);
    QFETCH(QString, password);
    ProgramInProcess program;
    program.CreateAndShow();
    BoxAnswerer answerer;
    for (int n = 0; n < answers.size(); ++n) {
      // The text goes into the dialog, the second box.
      answerer.Then(static_cast<Answer>(answers[n]), n == 1 ? typed : QString());
    }

    program.handlers().OnSetPassword();

    QStringList seen;
    for (const auto& box : answerer.seen()) seen << box.name;
    // The whole list is compared before any index is used: a failed QCOMPARE leaves the test, so
    // seen()[0] and the later indexes exist whenever they are reached.
    QCOMPARE(seen, boxes);
    QCOMPARE(answerer.unexpected(), 0);
    const auto& warning = answerer.seen()[0];
    QCOMPARE(warning.title, AsQString(texts::kImportantTitle));
    QCOMPARE(warning.text, AsQString(texts::kPasswordWarning));
    QVERIFY(warning.applicationModal);
    if (boxes.size() > 1) {
      const auto& dialog = answerer.seen()[1];
      QCOMPARE(dialog.title, AsQString(texts::kPasswordDialogTitle));
      QCOMPARE(dialog.text, AsQString(texts::kPasswordPrompt));
      QVERIFY(dialog.masked);
      QVERIFY(dialog.buttons.contains(AsQString(texts::kPasswordConfirmButton)));
      QVERIFY(dialog.buttons.contains(AsQString(texts::kPasswordCancelButton)));
    }
    // Only a row that confirmed the dialog has a third box, the notice that the password was set.
    if (boxes.size() > 2) {
      QCOMPARE(answerer.seen()[2].title, AsQString(texts::kNoticeTitle));
      QCOMPARE(answerer.seen()[2].text, AsQString(texts::kPasswordSet));
    }
    QCOMPARE(QString::fromStdString(Password(program)), password);
  }

  // An empty notice means that no second box may open. The last row has no log before or after, so
  // only the notice text tells failure from success.
  void clearLog_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("logExists");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("logAfter");
    QTest::newRow("cancel keeps the log") << int(Answer::Cancel) << true << QString() << true;
    QTest::newRow("deleted") << int(Answer::Ok) << true << AsQString(texts::kClearLogDone) << false;
    QTest::newRow("no log to delete") << int(Answer::Ok) << false << AsQString(texts::kClearLogFailed) << false;
  }

  void clearLog() {
    QFETCH(int, answer);
    QFETCH(bool, logExists);
    QFETCH(QString, notice);
    QFETCH(bool, logAfter);
    ProgramInProcess program;
    program.CreateAndShow();
    // The temporary stream closes at the end of this statement, so the log is complete on disk
    // before the command runs.
    if (logExists) std::ofstream(program.program().LogFilePath()) << "log";
    BoxAnswerer answerer;
    answerer.Then(static_cast<Answer>(answer));
    // Queued for every row, although Cancel opens no second box; there it stays unused and the
    // size check below expects one box.
    answerer.Then(Answer::Ok);

    program.handlers().OnClearLog();

    QCOMPARE(answerer.seen()[0].title, AsQString(texts::kImportantTitle));
    QCOMPARE(answerer.seen()[0].text, AsQString(texts::kClearLogQuestion));
    if (notice.isEmpty()) {
      QCOMPARE(answerer.seen().size(), std::size_t{1});
    } else {
      QCOMPARE(answerer.seen().size(), std::size_t{2});
      QCOMPARE(answerer.seen()[1].name, QString::fromLatin1(qerith::qt::kTimedNoticeName));
      QCOMPARE(answerer.seen()[1].title, AsQString(texts::kNoticeTitle));
      QCOMPARE(answerer.seen()[1].text, notice);
    }
    QCOMPARE(std::filesystem::exists(program.program().LogFilePath()), logAfter);
  }

  void helpShowsTheWholeText() {
    ProgramInProcess program;
    program.CreateAndShow();
    BoxAnswerer answerer;
    answerer.Then(Answer::Ok);
    program.handlers().OnShowHelp();
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    QCOMPARE(answerer.seen()[0].title, AsQString(texts::kHelpTitle));
    QCOMPARE(answerer.seen()[0].text, Shown(qerith::HelpText(program.program())));
    QCOMPARE(answerer.seen()[0].buttons.size(), 1);
  }

  void timedNoticeClosesByItself() {
    ProgramInProcess program;
    program.CreateAndShow();
    BoxAnswerer answerer;
    // The box is left alone, so only its own 2500 ms limit can end the call.
    answerer.Then(Answer::Leave);
    QElapsedTimer clock;
    clock.start();
    const int result = program.window().TimedNotice(u8"清理完成!", 0, u8"提示", 2500);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result, qerith::kTimedNoticeTimedOut);
    // The limit may be undercut by 100 ms and overrun by 7.5 s before the test fails.
    QVERIFY2(elapsed >= 2400, qPrintable(QStringLiteral("closed after %1 ms").arg(elapsed)));
    QVERIFY2(elapsed < 10000, qPrintable(QStringLiteral("closed after %1 ms").arg(elapsed)));
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    QVERIFY(answerer.seen()[0].applicationModal);  // the window takes no input meanwhile
    QCOMPARE(answerer.seen()[0].buttons.size(), 1);
  }

  void timedNoticeClosedWithOk() {
    ProgramInProcess program;
    program.CreateAndShow();
    BoxAnswerer answerer;
    answerer.Then(Answer::Ok);
    QElapsedTimer clock;
    clock.start();
    // The result is 0 for the button, and returning within 30 s of a 60 s limit shows that the
    // timeout did not close the box.
    QCOMPARE(program.window().TimedNotice(u8"x", 0, u8"y", 60000), 0);
    QVERIFY(clock.elapsed() < 30000);
  }

  void titlesOfAJobArriveWhileABoxIsOpen() {
    ProgramInProcess program;
    program.CreateAndShow();
    const auto folder = program.home().Folder("files");
    std::ofstream(folder / "a.txt") << "a";
    // The help box stays open while the job runs; the title still changes behind it.
    BoxAnswerer answerer;
    answerer.Then(Answer::Leave);
    // Both timers fire inside the help box's event loop, since OnShowHelp returns only after the
    // box closes. That also keeps the locals they capture by reference alive.
    QTimer::singleShot(0, [&] { program.handlers().OnDroppedPath((folder / "a.txt").c_str()); });
    QTimer::singleShot(50, [&] {
      QVERIFY(program.WaitForTitle(AsQString(texts::kTitleDone)));
      // Closing the box lets the OnShowHelp call below return.
      QApplication::activeModalWidget()->close();
    });
    program.handlers().OnShowHelp();
    QVERIFY(program.titles().contains(AsQString(texts::kTitleDone)));
  }
};

// Runs each private slot as a test, once for each row where a slot of the same name ending in
// _data exists.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
