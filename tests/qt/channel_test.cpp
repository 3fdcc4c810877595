// The Linux window's channel between programs: only the user's own folder is used, a second
// program hands its paths to the first, a window that stops answering is given up and runs
// nothing when it wakes, a message over the limit ends its connection, and what waits while the
// window's user is asked goes as the user says.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/hand_over_batch.h"
#include "app/hand_over_message.h"
#include "app/qt/local_socket_channel.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using qerith::HandOverBatch;
using qerith::HandOverOutcome;
using qerith::Text;
using qerith::qt::FolderIsTheUsersOwn;
using qerith::qt::LocalSocketChannel;

namespace {

const Text kDocuments = "/home/ann/Documents/";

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

// A program on a thread of its own, joined when this goes.
class Program {
 public:
  explicit Program(std::function<void()> act) : thread_(std::move(act)) {}
  ~Program() { thread_.join(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

 private:
  std::thread thread_;
};

// A later program that hands `path` over through the socket of `folder`; its outcome, as a
// number, lands in `outcome`.
std::function<void()> HandingOver(const Text& folder, Text path, std::atomic<int>& outcome) {
  return [folder, path = std::move(path), &outcome] {
    LocalSocketChannel channel(kDocuments, folder);
    outcome = static_cast<int>(channel.HandOver({path}));
  };
}

std::string Number(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Connects to the socket at `path` and writes a message of the longest paths, as many as the
// window reads, until it ends the connection or `most` bytes have gone; how many went.
std::size_t Flood(const Text& path, std::size_t most) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return 0;
  }
  const std::string head = "QERITH-PATHS 2\n" + Number(qerith::kHandOverMostPaths);
  const std::string one =
      Number(qerith::kHandOverLongestPath) + "/" + std::string(qerith::kHandOverLongestPath - 1, 'x');
  std::string stream = head;
  std::size_t sent = 0;
  while (sent < most) {
    if (stream.empty()) stream = one;
    pollfd ready{fd, POLLOUT, 0};
    // A window that reads no more and keeps the connection open holds the writer here.
    if (poll(&ready, 1, 5000) <= 0 || (ready.revents & (POLLERR | POLLHUP)) != 0) break;
    const ssize_t n = send(fd, stream.data(), stream.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
    stream.erase(0, static_cast<std::size_t>(n));
  }
  close(fd);
  return sent;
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

  void aSecondProgramHandsItsPathsToTheFirstThroughADeadOnesSocket() {
    qerith::test::TempHome home;
    const Text folder = Folder(home.home(), "run", 0700).string();
    LocalSocketChannel first(kDocuments, folder);
    LeaveDeadSocket(first.SocketPath());
    QCOMPARE(first.HandOver({"/home/ann/first.txt"}), HandOverOutcome::kNotTaken);  // no window runs: this one is it
    QVERIFY(first.Serving());
    std::vector<std::vector<Text>> batches;
    first.Listen([&](std::vector<Text> paths) {
      batches.push_back(std::move(paths));
      return true;
    });

    // Two programs started together by one action: their paths come as one batch.
    std::atomic<int> second{-1}, third{-1};
    {
      Program secondProgram(HandingOver(folder, "/home/ann/second.txt", second));
      Program thirdProgram(HandingOver(folder, "/home/ann/third.txt", third));
      QVERIFY(QTest::qWaitFor([&] { return second.load() != -1 && third.load() != -1; }, 10000));
    }
    QCOMPARE(second.load(), static_cast<int>(HandOverOutcome::kTaken));
    QCOMPARE(third.load(), static_cast<int>(HandOverOutcome::kTaken));
    QTest::qWait(static_cast<int>(HandOverBatch::kQuiet.count()) * 2);
    // The window's own path leads the one batch; the others follow in the order they came.
    QCOMPARE(batches.size(), std::size_t{1});
    QCOMPARE(batches[0].size(), std::size_t{3});
    QCOMPARE(batches[0][0], Text("/home/ann/first.txt"));
    std::sort(batches[0].begin() + 1, batches[0].end());
    QCOMPARE(batches[0], (std::vector<Text>{"/home/ann/first.txt", "/home/ann/second.txt", "/home/ann/third.txt"}));

    // A later one comes as a batch of its own.
    std::atomic<int> fourth{-1};
    {
      Program fourthProgram(HandingOver(folder, "/home/ann/fourth.txt", fourth));
      QVERIFY(QTest::qWaitFor([&] { return fourth.load() != -1; }, 10000));
    }
    QCOMPARE(fourth.load(), static_cast<int>(HandOverOutcome::kTaken));
    QCOMPARE(batches.size(), std::size_t{2});
    QCOMPARE(batches[1], std::vector<Text>{"/home/ann/fourth.txt"});

    // Another documents folder is another window's business.
    LocalSocketChannel elsewhere("/home/bob/Documents/", folder);
    QVERIFY(elsewhere.SocketPath() != first.SocketPath());
    QCOMPARE(elsewhere.HandOver({"/home/bob/x"}), HandOverOutcome::kNotTaken);

    // Once the window has gone, a new program becomes the window.
    first.Listen(nullptr);
    LocalSocketChannel next(kDocuments, folder);
    QCOMPARE(next.HandOver({"/home/ann/next.txt"}), HandOverOutcome::kNotTaken);
    QVERIFY(next.Serving());
  }

  void aWindowThatGoesBeforeTakingThePathsConfirmsNothing() {
    qerith::test::TempHome home;
    const Text folder = Folder(home.home(), "run", 0700).string();
    auto first = std::make_unique<LocalSocketChannel>(kDocuments, folder);
    QCOMPARE(first->HandOver({"/home/ann/first.txt"}), HandOverOutcome::kNotTaken);
    // No Listen yet: the window is still being made when the second program hands over.
    std::atomic<int> result{-1};
    Program second(HandingOver(folder, "/home/ann/second.txt", result));
    QTest::qWait(500);  // the message has arrived, unconfirmed
    QCOMPARE(result.load(), -1);
    QCOMPARE(first->WaitingPaths(), std::size_t{2});
    first->Listen(nullptr);  // the window closes before taking it
    QVERIFY(QTest::qWaitFor([&] { return result.load() != -1; }, 15000));
    // Not handed over: the second program is the window now.
    QCOMPARE(result.load(), static_cast<int>(HandOverOutcome::kNotTaken));
  }

  // A window that stops answering (here stopped by a signal) is given up after the program's
  // time: the program becomes a window of its own with its path, and the stopped window, once
  // it wakes, finds the program gone and runs the path no more.
  void aWindowThatStopsAnsweringIsGivenUpAndRunsNothingWhenItWakes() {
    qerith::test::TempHome home;
    const Text folder = Folder(home.home(), "run", 0700).string();
    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QStringLiteral(QERITH_CHANNEL_WINDOW),
                 {QString::fromStdString(folder), QString::fromStdString(kDocuments)});
    QVERIFY(window.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return window.canReadLine(); }, 10000));
    QCOMPARE(window.readLine(), QByteArray("listening\n"));
    const auto pid = static_cast<pid_t>(window.processId());
    struct Waker {
      pid_t pid;
      ~Waker() { kill(pid, SIGCONT); }
    } waker{pid};
    QCOMPARE(kill(pid, SIGSTOP), 0);

    LocalSocketChannel program(kDocuments, folder, 1500);
    QCOMPARE(program.HandOver({"/home/ann/given-up.txt"}), HandOverOutcome::kNotTaken);
    QVERIFY(!program.Serving());  // the stopped window holds the socket
    std::vector<std::vector<Text>> batches;
    program.Listen([&](std::vector<Text> paths) {
      batches.push_back(std::move(paths));
      return true;
    });
    QVERIFY(QTest::qWaitFor([&] { return !batches.empty(); }, 5000));
    QCOMPARE(batches, (std::vector<std::vector<Text>>{{"/home/ann/given-up.txt"}}));

    // Awake, the window still serves: a later program's path is the only one it runs.
    QCOMPARE(kill(pid, SIGCONT), 0);
    std::atomic<int> later{-1};
    { Program laterProgram(HandingOver(folder, "/home/ann/later.txt", later)); }
    QCOMPARE(later.load(), static_cast<int>(HandOverOutcome::kTaken));
    QTest::qWait(500);
    window.terminate();
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.readAllStandardOutput(), QByteArray("/home/ann/later.txt\n"));
    QCOMPARE(batches.size(), std::size_t{1});
    program.Listen(nullptr);
  }

  // A message longer than any real one ends its connection once the limit is read: the window
  // holds no more of it, and takes nothing.
  void aMessageOverTheLimitEndsItsConnection() {
    qerith::test::TempHome home;
    const Text folder = Folder(home.home(), "run", 0700).string();
    LocalSocketChannel window(kDocuments, folder);
    std::vector<std::vector<Text>> batches;
    window.Listen([&](std::vector<Text> paths) {
      batches.push_back(std::move(paths));
      return true;
    });
    QVERIFY(window.Serving());
    constexpr std::size_t kMost = std::size_t{16} << 20;
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> done{false};
    {
      Program flood([&] {
        sent = Flood(window.SocketPath(), kMost);
        done = true;
      });
      QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 60000));
    }
    // The limit, and what the system buffers on the way.
    QVERIFY2(sent.load() < qerith::kHandOverMostBytes + (std::size_t{1} << 20), std::to_string(sent.load()).c_str());
    QVERIFY(sent.load() >= qerith::kHandOverMostBytes);
    QCOMPARE(window.WaitingPaths(), std::size_t{0});
    QTest::qWait(static_cast<int>(HandOverBatch::kQuiet.count()) * 2);
    QVERIFY(batches.empty());
  }

  // Closing the window asks its user about what waits; meanwhile nothing is taken, and then
  // the programs hear what the user chose: kept (taken into a job) or dropped.
  void whatWaitsWhileTheUserIsAskedGoesAsTheUserSays() {
    qerith::test::TempHome home;
    const Text folder = Folder(home.home(), "run", 0700).string();
    LocalSocketChannel window(kDocuments, folder);
    std::vector<std::vector<Text>> batches;
    window.Listen([&](std::vector<Text> paths) {
      batches.push_back(std::move(paths));
      return true;
    });
    for (const bool keep : {true, false}) {
      std::atomic<int> outcome{-1};
      Program program(HandingOver(folder, keep ? "/home/ann/kept.txt" : "/home/ann/dropped.txt", outcome));
      QVERIFY(QTest::qWaitFor([&] { return window.WaitingPaths() == 1; }, 10000));
      QCOMPARE(window.HoldWaiting(), std::size_t{1});
      QTest::qWait(static_cast<int>(HandOverBatch::kMost.count()) + 200);
      QCOMPARE(outcome.load(), -1);
      if (keep) {
        window.DeliverWaiting();
      } else {
        window.DropWaiting();
      }
      QVERIFY(QTest::qWaitFor([&] { return outcome.load() != -1; }, 10000));
      QCOMPARE(outcome.load(), static_cast<int>(keep ? HandOverOutcome::kTaken : HandOverOutcome::kDropped));
    }
    QCOMPARE(batches, (std::vector<std::vector<Text>>{{"/home/ann/kept.txt"}}));
  }

  void withoutASafeFolderNothingIsSharedButTheOwnPathStillComes() {
    LocalSocketChannel channel(kDocuments, Text());
    QVERIFY(channel.SocketPath().empty());
    QCOMPARE(channel.HandOver({"/home/ann/a.txt"}), HandOverOutcome::kNotTaken);
    std::vector<std::vector<Text>> batches;
    channel.Listen([&](std::vector<Text> paths) {
      batches.push_back(std::move(paths));
      return true;
    });
    QVERIFY(!channel.Serving());
    QVERIFY(QTest::qWaitFor([&] { return !batches.empty(); }, 5000));
    QCOMPARE(batches, (std::vector<std::vector<Text>>{{"/home/ann/a.txt"}}));
  }
};

QTEST_MAIN(ChannelTest)
#include "channel_test.moc"
