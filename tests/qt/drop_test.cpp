// Drops on the window: the receiver's handling of drag and drop events, the requests they
// become, and real drags from another X client (XDND).
#include <QDropEvent>
#include <QMimeData>
#include <QMoveEvent>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "common/system_texts.h"
#include "qt_test_support.h"

using qerith::qt::DropReceiver;
using qerith::test::AsQString;
using qerith::test::BoxAnswerer;
using qerith::test::ProgramInProcess;
namespace fs = std::filesystem;
namespace texts = qerith::texts;

namespace {

std::unique_ptr<QMimeData> Files(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromUtf8(path.c_str()));
  data->setUrls(urls);
  return data;
}

// Sends a drag onto `target` and drops it there, as the windowing system does; whether the drop
// was taken.
bool DropOn(QWidget& target, const QMimeData& data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
  const QPointF inside(20, 20);
  QDragEnterEvent enter(inside.toPoint(), actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(inside, actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&target, &drop);
  return drop.isAccepted();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Drags the files onto the window from another X client; waits for it, handling events.
bool DragFromAnotherClient(QWidget& window, const std::vector<std::string>& paths, QString* output) {
  QProcess tool;
  tool.start(QStringLiteral(QERITH_X11_TOOL), {QStringLiteral("drag"), QString::number(window.winId()), "-"});
  if (!tool.waitForStarted(10000)) return false;
  for (const std::string& path : paths) tool.write(path.c_str(), static_cast<qint64>(path.size() + 1));
  tool.closeWriteChannel();
  const bool ended = QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000);
  if (!ended) tool.kill();
  *output = QString::fromLocal8Bit(tool.readAllStandardOutput() + tool.readAllStandardError());
  return ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// What reached the callback: each drop's paths, and all paths in order.
struct Recorder {
  std::vector<std::vector<std::string>> drops;
  std::vector<std::string> paths;
  DropReceiver::Callback callback() {
    return [this](std::vector<std::string> dropped) {
      paths.insert(paths.end(), dropped.begin(), dropped.end());
      drops.push_back(std::move(dropped));
    };
  }
};

// The callback is posted: it runs once the window's thread handles its events again.
void HandlePosted() { QCoreApplication::processEvents(); }

}  // namespace

class DropTest : public QObject {
  Q_OBJECT

 private slots:
  void localPathsKeepTheirBytesAndOrder() {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("https://example.org/x")),
                  QUrl::fromEncoded("file:///tmp/%FF%FEraw"), QUrl::fromLocalFile(QStringLiteral("/tmp/中文 名")),
                  QUrl(QStringLiteral("file://localhost/tmp/host")), QUrl::fromLocalFile(QStringLiteral("/tmp/100%"))});
    const std::vector<std::string> expected = {"/tmp/a b.txt", "/tmp/\xFF\xFEraw", "/tmp/中文 名", "/tmp/host",
                                               "/tmp/100%"};
    QCOMPARE(qerith::qt::LocalPathsOf(data), expected);
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.txt"));
    QVERIFY(qerith::qt::LocalPathsOf(text).empty());
  }

  void aDropHandsAllItsPathsOverInOneCallAfterTheDrop() {
    QWidget window;
    DropReceiver receiver;
    Recorder recorder;
    QVERIFY(!window.acceptDrops());
    receiver.Register(&window, recorder.callback());
    QVERIFY(window.acceptDrops());
    auto data = Files({"/tmp/one", "/tmp/two words", "/tmp/three"});
    QVERIFY(DropOn(window, *data));
    QVERIFY2(recorder.drops.empty(), "the callback ran inside the drop");
    HandlePosted();
    QCOMPARE(recorder.drops, (std::vector<std::vector<std::string>>{{"/tmp/one", "/tmp/two words", "/tmp/three"}}));
    // A receiver gone before the posted call ran calls nothing.
    {
      DropReceiver shortLived;
      QWidget other;
      shortLived.Register(&other, recorder.callback());
      QVERIFY(DropOn(other, *data));
    }
    HandlePosted();
    QCOMPARE(recorder.drops.size(), std::size_t{1});
  }

  void onlyCopiesAreTaken() {
    QWidget window;
    DropReceiver receiver;
    Recorder recorder;
    receiver.Register(&window, recorder.callback());
    auto data = Files({"/tmp/a"});
    // A file manager that proposes a move gets a copy, so that it never deletes the source.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    // A drag that can only move is refused.
    QVERIFY(!DropOn(window, *data, Qt::MoveAction));
    QVERIFY(recorder.paths.empty());
    // So is a drag of anything but local files.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QVERIFY(!DropOn(window, text));
    QVERIFY(recorder.paths.empty());
  }

  void everyOtherEventGoesOnUnchanged() {
    QWidget window;
    DropReceiver receiver;
    Recorder recorder;
    receiver.Register(&window, recorder.callback());
    QMoveEvent move(QPoint(1, 1), QPoint(0, 0));
    QVERIFY(!receiver.WindowProcedure(&window, &move));
    QEvent close(QEvent::Close);
    QVERIFY(!receiver.WindowProcedure(&window, &close));
    // Events of other objects are none of its business, drops included.
    QWidget other;
    auto data = Files({"/tmp/a"});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QVERIFY(!receiver.WindowProcedure(&other, &drop));
    QVERIFY(recorder.paths.empty());
    // The window itself still gets them: a shown window is shown.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }

  void unregisterAndCopy() {
    QWidget window;
    auto* receiver = new DropReceiver;
    Recorder recorder;
    receiver->Register(&window, recorder.callback());
    auto data = Files({"/tmp/a"});

    // A copy has the same window and callback but does not stand in front of the window.
    std::unique_ptr<DropReceiver> copy(receiver->Copy());
    QVERIFY(DropOn(window, *data));
    HandlePosted();
    QCOMPARE(recorder.paths.size(), std::size_t{1});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QVERIFY(copy->WindowProcedure(&window, &drop));
    HandlePosted();
    QCOMPARE(recorder.paths.size(), std::size_t{2});

    receiver->Destroy();  // unregisters
    delete receiver;
    QVERIFY(!window.acceptDrops());
    QDropEvent after(QPointF(1, 1), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&window, &after);
    HandlePosted();
    QCOMPARE(recorder.paths.size(), std::size_t{2});

    // Unregistering after the window is gone changes nothing and does not crash.
    DropReceiver late;
    {
      QWidget shortLived;
      late.Register(&shortLived, recorder.callback());
    }
    late.Unregister();
  }

  void aDropOfSeveralItemsIsOneJobAndASecondDropGetsTheBusyMessageAfterIt() {
    ProgramInProcess program;
    program.CreateAndShow();
    const fs::path folder = program.home().Folder("files");
    // Large enough that the job still runs when the second drop comes (no room on the disk).
    std::ofstream(folder / "big.bin", std::ios::binary).flush();
    fs::resize_file(folder / "big.bin", std::uintmax_t{256} << 20);
    WriteText(folder / "small.txt", "s");
    WriteText(folder / "late.txt", "l");
    BoxAnswerer answerer;
    answerer.Then(BoxAnswerer::Answer::Ok);

    auto data = Files({(folder / "big.bin").string(), (folder / "small.txt").string()});
    QVERIFY(DropOn(program.window(), *data));
    QVERIFY(answerer.seen().empty());
    // The second drop arrives while the first job runs: its box opens after the drop returned.
    auto late = Files({(folder / "late.txt").string()});
    QVERIFY(QTest::qWaitFor([&] { return program.window().windowTitle() != AsQString(u8"Qerith 0.3x"); }, 20000));
    QVERIFY(DropOn(program.window(), *late));
    QVERIFY2(answerer.seen().empty(), "the busy box opened inside the drop");
    QVERIFY(QTest::qWaitFor([&] { return program.titles().contains(AsQString(texts::kTitleDone)); }, 180000));

    QCOMPARE(answerer.seen().size(), std::size_t{1});
    QCOMPARE(answerer.seen()[0].title, AsQString(texts::kNoticeTitle));
    QCOMPARE(answerer.seen()[0].text, AsQString(texts::kBusyText));
    QVERIFY(fs::exists(folder / "big.bin.dlx"));
    QVERIFY(!fs::exists(folder / "big.bin"));  // the box is ticked
    QVERIFY(fs::exists(folder / "small.txt.dlx"));
    QVERIFY(fs::exists(folder / "late.txt"));
    QVERIFY(!fs::exists(folder / "late.txt.dlx"));
    QCOMPARE(program.titles().count(AsQString(texts::kTitleDone)), 1);
  }

  void aFolderJobShowsItsProgressInTheTitle() {
    ProgramInProcess program;
    program.CreateAndShow();
    const fs::path folder = program.home().Folder("three");
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) WriteText(folder / name, name);
    auto data = Files({folder.string()});
    QVERIFY(DropOn(program.window(), *data));
    QVERIFY(program.WaitForTitle(AsQString(texts::kTitleDone)));
    const QStringList titles = program.titles();
    QCOMPARE(titles.front(), AsQString(texts::kTitleWorking));
    QCOMPARE(titles[1], AsQString(texts::kTitleProgressPrefix) + "0:3 0%");
    QCOMPARE(titles[titles.size() - 2], AsQString(texts::kTitleProgressPrefix) + "3:3 100%");
    QCOMPARE(titles.back(), AsQString(texts::kTitleDone));
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) QVERIFY(fs::exists(folder / (std::string(name) + ".dlx")));
  }

  // A real drag from another X client, as a file manager makes it.
  void dragFromAnotherClientArrivesAsOneDrop() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X display");
    QWidget window;
    window.resize(300, 200);
    DropReceiver receiver;
    Recorder recorder;
    receiver.Register(&window, recorder.callback());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    qerith::test::TempHome home;
    const fs::path folder = home.Folder("dragged files");
    const std::vector<std::string> paths = {(folder / "a b.txt").string(), (folder / "中文 名.txt").string(),
                                            (folder / "raw\xFF\xFE.bin").string(), (folder / "sub folder").string()};
    for (std::size_t n = 0; n + 1 < paths.size(); ++n) WriteText(paths[n], "x");
    fs::create_directories(paths.back());

    QString output;
    QVERIFY2(DragFromAnotherClient(window, paths, &output), qPrintable(output));
    QVERIFY(QTest::qWaitFor([&] { return !recorder.drops.empty(); }, 5000));
    QCOMPARE(recorder.drops, (std::vector<std::vector<std::string>>{paths}));
  }

  void dragOfThreeItemsFromAnotherClientIsOneJob() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X display");
    ProgramInProcess program;
    program.CreateAndShow();
    const fs::path folder = program.home().Folder("a folder");
    WriteText(folder / "one.txt", "one");
    WriteText(folder / "two.txt", "two");
    fs::create_directories(folder / "sub");
    WriteText(folder / "sub/three.txt", "three");
    BoxAnswerer answerer;

    QString output;
    QVERIFY2(DragFromAnotherClient(
                 program.window(),
                 {(folder / "one.txt").string(), (folder / "two.txt").string(), (folder / "sub").string()}, &output),
             qPrintable(output));
    QVERIFY(program.WaitForTitle(AsQString(texts::kTitleDone)));
    for (const char* name : {"one.txt", "two.txt", "sub/three.txt"}) {
      QVERIFY(fs::exists(folder / (std::string(name) + ".dlx")));
      QVERIFY(!fs::exists(folder / name));
    }
    QVERIFY(answerer.seen().empty());
    QCOMPARE(program.titles().count(AsQString(texts::kTitleDone)), 1);
    QVERIFY(program.titles().contains(AsQString(texts::kTitleProgressPrefix) + "3:3 100%"));
  }
};

QTEST_MAIN(DropTest)
#include "drop_test.moc"
