// The Linux window's channel between programs: only the user's own folder is used, only whole
// messages of absolute paths are taken, and a second program hands its paths to the first.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/qt/local_socket_channel.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using qerith::Text;
using qerith::qt::FolderIsTheUsersOwn;
using qerith::qt::HandOverMessage;
using qerith::qt::LocalSocketChannel;
using qerith::qt::ReadHandOverMessage;

namespace {

// A folder for sockets with the given rights.
fs::path Folder(const fs::path& parent, const char* name, mode_t mode) {
  const fs::path folder = parent / name;
  fs::create_directories(folder);
  chmod(folder.c_str(), mode);
  return folder;
}

// What a window that died leaves: a socket file that no one listens on, and its lock.
void LeaveDeadSocket(const Text& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  QVERIFY(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
  close(fd);
  QVERIFY(fs::exists(path));
}

}  // namespace

class ChannelTest : public QObject {
  Q_OBJECT

 private slots:
  void onlyTheUsersOwnClosedFolderIsUsed() {
    qerith::test::TempHome home;
    QVERIFY(FolderIsTheUsersOwn(Folder(home.home(), "closed", 0700).string()));
    QVERIFY(!FolderIsTheUsersOwn(Folder(home.home(), "open to the group", 0750).string()));
    QVERIFY(!FolderIsTheUsersOwn(Folder(home.home(), "open to all", 0777).string()));
    fs::create_directory_symlink(home.home() / "closed", home.home() / "link");
    QVERIFY(!FolderIsTheUsersOwn((home.home() / "link").string()));
    QVERIFY(!FolderIsTheUsersOwn("relative"));
    QVERIFY(!FolderIsTheUsersOwn((home.home() / "missing").string()));
    // Someone else's folder: the root's, where this test does not run as root.
    if (getuid() != 0) QVERIFY(!FolderIsTheUsersOwn("/root"));

    // An unsafe XDG_RUNTIME_DIR is passed over for a safe folder of the user's own.
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((home.home() / "open to all").string()));
    const Text chosen = qerith::qt::UserRuntimeFolder();
    QVERIFY(!chosen.empty());
    QVERIFY(chosen != (home.home() / "open to all").string());
    QVERIFY(FolderIsTheUsersOwn(chosen));
    qputenv("XDG_RUNTIME_DIR", before);
  }

  void onlyWholeMessagesOfAbsolutePathsAreTaken() {
    const std::vector<Text> paths = {"/home/ann/a b.txt", "/home/ann/\xE4\xB8\xAD.txt", "/x"};
    QByteArray whole = HandOverMessage(paths);
    std::vector<Text> read;
    // Every shorter piece asks for more.
    for (qsizetype n = 0; n < whole.size(); ++n) {
      QByteArray part = whole.left(n);
      QCOMPARE(ReadHandOverMessage(part, read), 0);
    }
    QByteArray buffer = whole;
    QCOMPARE(ReadHandOverMessage(buffer, read), 1);
    QCOMPARE(read, paths);
    QVERIFY(buffer.isEmpty());

    const QByteArray refused[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        HandOverMessage({"relative/path"}),
        HandOverMessage({Text("/nul\0byte", 9)}),
        HandOverMessage({}),
        HandOverMessage({""}),
    };
    for (QByteArray bad : refused) {
      QCOMPARE(ReadHandOverMessage(bad, read), -1);
    }
    QByteArray tooMany = QByteArray("QERITH-PATHS 1\n") + QByteArray("\x00\x01\x00\x00", 4);
    QCOMPARE(ReadHandOverMessage(tooMany, read), -1);
  }

  void aSecondProgramHandsItsPathsToTheFirstThroughADeadOnesSocket() {
    qerith::test::TempHome home;
    const Text folder = Folder(home.home(), "run", 0700).string();
    LocalSocketChannel first("/home/ann/Documents/", folder);
    LeaveDeadSocket(first.SocketPath());
    QVERIFY(!first.HandOver({"/home/ann/first.txt"}));  // no window runs: this one is it
    QVERIFY(first.Serving());
    std::vector<std::vector<Text>> batches;
    first.Listen([&](std::vector<Text> paths) { batches.push_back(std::move(paths)); });

    // Two programs started together by one action: their paths come as one batch.
    std::atomic<int> handed{0};
    auto program = [&](Text path) {
      LocalSocketChannel later("/home/ann/Documents/", folder);
      if (later.HandOver({path})) ++handed;
    };
    std::thread second(program, "/home/ann/second.txt");
    std::thread third(program, "/home/ann/third.txt");
    QVERIFY(QTest::qWaitFor([&] { return handed.load() == 2; }, 10000));
    second.join();
    third.join();
    QVERIFY(QTest::qWaitFor([&] { return !batches.empty(); }, 5000));
    QTest::qWait(LocalSocketChannel::kBatchQuietMs * 2);
    // The window's own path leads the one batch; the others follow in the order they came.
    QCOMPARE(batches.size(), std::size_t{1});
    QCOMPARE(batches[0].size(), std::size_t{3});
    QCOMPARE(batches[0][0], Text("/home/ann/first.txt"));
    std::sort(batches[0].begin() + 1, batches[0].end());
    QCOMPARE(batches[0], (std::vector<Text>{"/home/ann/first.txt", "/home/ann/second.txt", "/home/ann/third.txt"}));

    // A later one comes as a batch of its own.
    std::thread fourth(program, "/home/ann/fourth.txt");
    QVERIFY(QTest::qWaitFor([&] { return handed.load() == 3 && batches.size() == 2; }, 10000));
    fourth.join();
    QCOMPARE(batches[1], std::vector<Text>{"/home/ann/fourth.txt"});

    // Another documents folder is another window's business.
    LocalSocketChannel elsewhere("/home/bob/Documents/", folder);
    QVERIFY(elsewhere.SocketPath() != first.SocketPath());
    QVERIFY(!elsewhere.HandOver({"/home/bob/x"}));

    // Once the window has gone, a new program becomes the window.
    first.Listen(nullptr);
    LocalSocketChannel next("/home/ann/Documents/", folder);
    QVERIFY(!next.HandOver({"/home/ann/next.txt"}));
    QVERIFY(next.Serving());
  }

  void aWindowThatGoesBeforeTakingThePathsConfirmsNothing() {
    qerith::test::TempHome home;
    const Text folder = Folder(home.home(), "run", 0700).string();
    auto first = std::make_unique<LocalSocketChannel>("/home/ann/Documents/", folder);
    QVERIFY(!first->HandOver({"/home/ann/first.txt"}));
    // No Listen yet: the window is still being made when the second program hands over.
    std::atomic<int> result{-1};
    std::thread second([&] {
      LocalSocketChannel later("/home/ann/Documents/", folder);
      result = later.HandOver({"/home/ann/second.txt"}) ? 1 : 0;
    });
    QTest::qWait(500);  // the message has arrived, unconfirmed
    QCOMPARE(result.load(), -1);
    first->Listen(nullptr);  // the window closes before taking it
    QVERIFY(QTest::qWaitFor([&] { return result.load() != -1; }, 15000));
    second.join();
    QCOMPARE(result.load(), 0);  // not handed over: the second program is the window now
  }

  void withoutASafeFolderNothingIsSharedButTheOwnPathStillComes() {
    LocalSocketChannel channel("/home/ann/Documents/", Text());
    QVERIFY(channel.SocketPath().empty());
    QVERIFY(!channel.HandOver({"/home/ann/a.txt"}));
    std::vector<std::vector<Text>> batches;
    channel.Listen([&](std::vector<Text> paths) { batches.push_back(std::move(paths)); });
    QVERIFY(!channel.Serving());
    QVERIFY(QTest::qWaitFor([&] { return !batches.empty(); }, 5000));
    QCOMPARE(batches, (std::vector<std::vector<Text>>{{"/home/ann/a.txt"}}));
  }
};

QTEST_MAIN(ChannelTest)
#include "channel_test.moc"
