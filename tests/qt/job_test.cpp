// What the window shows of a job: the share done in the title and in the bar, "停止" while it
// runs and what it does, and the report at the end of a job that left files unconverted.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/system_texts.h"
#include "qt_test_support.h"

using qerith::test::AsQString;
using qerith::test::BoxAnswerer;
using qerith::test::ProgramInProcess;
namespace fs = std::filesystem;
namespace texts = qerith::texts;

namespace {

QProgressBar* Bar(QWidget& window) { return window.findChild<QProgressBar*>(QStringLiteral("进度条1")); }
QAction* StopItem(QWidget& window) { return window.findChild<QAction*>(QStringLiteral("actionStop")); }

// A large file that takes no room on the disk.
void WriteSparse(const fs::path& path, std::uintmax_t size) {
  std::ofstream(path, std::ios::binary).flush();
  fs::resize_file(path, size);
}

// A file that no one can read, not even the root: a socket's entry.
bool MakeSocketEntry(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound;
}

}  // namespace

class JobTest : public QObject {
  Q_OBJECT

 private slots:
  void theShareDoneReachesTheEndAndTheBarHides() {
    ProgramInProcess program;
    program.CreateAndShow();
    QProgressBar* bar = Bar(program.window());
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    const fs::path folder = program.home().Folder("big");
    WriteSparse(folder / "big.bin", 256ull << 20);

    QList<int> values;
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) { values << value; });
    QElapsedTimer clock;
    clock.start();
    program.handlers().OnDroppedPaths({(folder / "big.bin").string()});
    QVERIFY(QTest::qWaitFor([&] { return bar->isVisible(); }, 20000));
    QVERIFY(StopItem(program.window())->isVisible());
    // Slow under the sanitizers on a busy machine: the end may take a while.
    QVERIFY(QTest::qWaitFor([&] { return program.titles().contains(AsQString(texts::kTitleDone)); }, 180000));
    const qint64 took = clock.elapsed();
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(!StopItem(program.window())->isVisible());

    // The title showed the share of the one file, from 0 to 100, a few times a second at most.
    QStringList shares;
    for (const QString& title : program.titles()) {
      if (title.startsWith(AsQString(texts::kTitleWorking)) && title.endsWith('%')) shares << title;
    }
    QVERIFY(shares.size() >= 2);
    QCOMPARE(shares.front(), AsQString(texts::kTitleWorking) + "0%");
    QCOMPARE(shares.back(), AsQString(texts::kTitleWorking) + "100%");
    qInfo("256 MiB in %lld ms, %lld titles with the share", static_cast<long long>(took),
          static_cast<long long>(shares.size()));
    QVERIFY(shares.size() <= took / 250 + 3);
    QCOMPARE(values.last(), 100);
    for (qsizetype n = 1; n < values.size(); ++n) QVERIFY(values[n] >= values[n - 1]);
    QVERIFY(fs::exists(folder / "big.bin.dlx"));
  }

  void stopEndsAGigabyteJobWithNothingLostAndTheWindowStays() {
    ProgramInProcess program;
    program.CreateAndShow();
    const fs::path folder = program.home().Folder("huge");
    WriteSparse(folder / "huge.bin", 1ull << 30);
    BoxAnswerer answerer;

    program.handlers().OnDroppedPaths({(folder / "huge.bin").string()});
    QProgressBar* bar = Bar(program.window());
    QVERIFY(QTest::qWaitFor([&] { return bar->isVisible() && bar->value() > 0; }, 20000));
    QAction* stop = StopItem(program.window());
    QVERIFY(stop->isVisible());
    QCOMPARE(stop->text(), AsQString(texts::kMenuStop));
    QVERIFY(program.window().findChild<QMenu*>(QStringLiteral("menuSettings"))->actions().contains(stop));
    stop->trigger();
    // Found by a user's walk: a stopped job ended with "当前已经全部处理完毕" (all done).
    QVERIFY(program.WaitForTitle(AsQString(texts::kTitleStopped)));
    QVERIFY(!program.dispatcher().Busy());
    QCOMPARE(program.window().windowTitle(), AsQString(texts::kTitleStopped));
    QVERIFY(!program.titles().contains(AsQString(texts::kTitleDone)));

    QVERIFY(program.window().isVisible());
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(!stop->isVisible());
    QVERIFY(!program.titles().contains(AsQString(texts::kTitleWorking) + "100%"));
    // The source as it was, no output, no work file; and no report for a stop.
    QCOMPARE(fs::file_size(folder / "huge.bin"), std::uintmax_t{1} << 30);
    for (const auto& entry : fs::directory_iterator(folder)) {
      QVERIFY2(entry.path().filename() == "huge.bin", entry.path().c_str());
    }
    QTest::qWait(200);
    QVERIFY(answerer.seen().empty());

    // The window goes on: the next drop converts.
    std::ofstream(folder / "small.txt") << "small";
    program.handlers().OnDroppedPaths({(folder / "small.txt").string()});
    QVERIFY(program.WaitForTitle(AsQString(texts::kTitleDone)));
    QVERIFY(fs::exists(folder / "small.txt.dlx"));
  }

  // Found by a user's walk: three large files dropped at once showed "0:3" up to 65 % and "1:3"
  // to 97 %, never "2:3". A file counts once it is converted, so the last file's bytes go by
  // under "2:3".
  void threeLargeFilesAreCountedAsTheyAreConverted() {
    ProgramInProcess program;
    program.CreateAndShow();
    const fs::path folder = program.home().Folder("three");
    std::vector<std::string> paths;
    for (const char* name : {"1.bin", "2.bin", "3.bin"}) {
      WriteSparse(folder / name, 256ull << 20);
      paths.push_back((folder / name).string());
    }
    program.handlers().OnDroppedPaths(paths);
    QVERIFY(QTest::qWaitFor([&] { return program.titles().contains(AsQString(texts::kTitleDone)); }, 180000));
    const QString two = AsQString(texts::kTitleProgressPrefix) + "2:3 ";
    bool twoBeforeTheEnd = false;
    for (const QString& title : program.titles()) {
      if (title.startsWith(two) && title != two + "100%") twoBeforeTheEnd = true;
    }
    QVERIFY2(twoBeforeTheEnd, qPrintable(program.titles().join(QStringLiteral(" | "))));
    for (const std::string& path : paths) QVERIFY(fs::exists(path + ".dlx"));
  }

  void aJobWithAWrongPasswordAndAnUnreadableFileEndsWithOneReport() {
    ProgramInProcess program;
    program.CreateAndShow();
    const fs::path folder = program.home().Folder("mixed");
    std::ofstream(folder / "secret.txt") << "secret";
    std::ofstream(folder / "plain.txt") << "plain";
    program.handlers().OnDroppedPaths({(folder / "secret.txt").string()});
    QVERIFY(program.WaitForTitle(AsQString(texts::kTitleDone)));

    // Another password, and a file that cannot be read, dropped with a good one.
    program.program().CurrentPassword().Set("another password");
    QVERIFY(MakeSocketEntry(folder / "socket.txt"));
    BoxAnswerer answerer;
    answerer.Then(BoxAnswerer::Answer::Ok);
    program.handlers().OnDroppedPaths(
        {(folder / "secret.txt.dlx").string(), (folder / "socket.txt").string(), (folder / "plain.txt").string()});
    QVERIFY(program.WaitForTitle(AsQString(texts::kTitleDoneWithFilesAmiss)));
    QCOMPARE(program.titles().count(AsQString(texts::kTitleDone)), 1);  // the first job's
    QVERIFY(QTest::qWaitFor([&] { return !answerer.seen().empty(); }, 10000));
    QTest::qWait(300);
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    const auto& box = answerer.seen()[0];
    QCOMPARE(box.title, AsQString(texts::kReportTitle));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY2(box.text.contains(AsQString(texts::kReasonWrongPassword) + ": 1"), qPrintable(box.text));
    QVERIFY2(box.text.contains(AsQString(texts::kReasonUnreadable) + ": 1"), qPrintable(box.text));
    QVERIFY(box.text.contains(QString::fromStdString((folder / "secret.txt.dlx").string())));
    QVERIFY(box.text.contains(QString::fromStdString((folder / "socket.txt").string())));
    QVERIFY(!box.text.contains(QStringLiteral("plain.txt")));
    QVERIFY(fs::exists(folder / "secret.txt.dlx"));
    QVERIFY(fs::exists(folder / "plain.txt.dlx"));
  }
};

QTEST_MAIN(JobTest)
#include "job_test.moc"
