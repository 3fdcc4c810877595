#include "app/qt/local_socket_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/hand_over_sender.h"
#include "common/md5.h"

namespace qerith::qt {
namespace {

using Clock = HandOverConnection::Clock;

// A Unix socket's path holds at most 107 bytes.
constexpr std::size_t kLongestSocketPath = 107;
constexpr int kConnectMs = 1000;
constexpr int kRetryMs = 50;
// What the window reads of a connection at a time: Qt holds no more of it than this.
constexpr qint64 kReadPiece = 16384;

// Whether the other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == getuid();
}

int MillisecondsUntil(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
}

// The sending program's end: blocking waits, before any event loop runs.
class SocketConnection final : public HandOverConnection {
 public:
  SocketConnection(QLocalSocket& socket, Clock::time_point giveUpAt) : socket_(socket), giveUpAt_(giveUpAt) {}

  bool Write(std::string_view bytes) override {
    if (socket_.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      return false;
    }
    // Written until the last byte is in the system's hands; a window that reads nothing holds
    // a long message up until the program gives up.
    while (socket_.bytesToWrite() > 0) {
      const int left = MillisecondsUntil(giveUpAt_);
      if (left == 0 || !socket_.waitForBytesWritten(left)) return false;
    }
    return true;
  }

  std::optional<char> Read(std::optional<Clock::time_point> until) override {
    while (socket_.bytesAvailable() < 1) {
      const int left = until ? MillisecondsUntil(*until) : -1;
      if (left == 0 || !socket_.waitForReadyRead(left)) return std::nullopt;
    }
    char byte = 0;
    if (!socket_.getChar(&byte)) return std::nullopt;
    return byte;
  }

 private:
  QLocalSocket& socket_;
  Clock::time_point giveUpAt_;
};

}  // namespace

bool FolderIsTheUsersOwn(const Text& folder) {
  struct stat info {};
  if (folder.empty() || folder[0] != '/' || lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

Text UserRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && FolderIsTheUsersOwn(runtime)) return runtime;
  // Without one, a folder of this user's own in the temporary folder; one that someone else
  // made, or that others may enter, is not used.
  const QByteArray temporary = QDir::tempPath().toLocal8Bit();
  const Text folder =
      Text(temporary.constData(), static_cast<std::size_t>(temporary.size())) + "/qerith-" + std::to_string(getuid());
  (void)mkdir(folder.c_str(), 0700);
  return FolderIsTheUsersOwn(folder) ? folder : Text();
}

LocalSocketChannel::LocalSocketChannel(const Text& key, Text runtimeFolder, int waitMs) : waitMs_(waitMs) {
  if (!runtimeFolder.empty()) {
    const Text path = runtimeFolder + "/qerith-" + DigestText(key.data(), key.size()).substr(0, 16) + ".socket";
    if (path.size() <= kLongestSocketPath) socketPath_ = path;
  }
  wake_.setSingleShot(true);
  connect(&wake_, &QTimer::timeout, this, [this] { batch_.Tick(); });
}

LocalSocketChannel::~LocalSocketChannel() { Listen(nullptr); }

HandOverOutcome LocalSocketChannel::HandOver(const std::vector<Text>& paths) {
  if (paths.empty()) return HandOverOutcome::kNotTaken;
  // Programs started together by one action race here: the first to take the lock serves, the
  // others wait a moment for it to listen and hand their paths to it. A window that does not
  // take them in time (stopped, or stuck) is given up, and drops them when it wakes.
  const Clock::time_point giveUpAt = Clock::now() + std::chrono::milliseconds(waitMs_);
  while (!socketPath_.empty() && Clock::now() < giveUpAt) {
    const HandOverOutcome sent = Send(paths, giveUpAt);
    if (sent != HandOverOutcome::kNotTaken) return sent;
    if (Serve()) break;
    QThread::msleep(kRetryMs);
  }
  // This program is the window: its paths lead the first batch.
  batch_.KeepOwn(paths);
  return HandOverOutcome::kNotTaken;
}

void LocalSocketChannel::Listen(PathsCallback onPaths) {
  if (!onPaths) {
    // The window is going: the programs that wait become windows themselves, and a later
    // program serves the socket.
    batch_.Listen(nullptr);
    if (server_ != nullptr) {
      server_->close();
      delete server_;
      server_ = nullptr;
    }
    lock_.reset();
    return;
  }
  if (server_ == nullptr && !socketPath_.empty()) Serve();
  batch_.Listen(std::move(onPaths));
}

bool LocalSocketChannel::Serve() {
  if (server_ != nullptr) return true;
  auto lock = std::make_unique<QLockFile>(QString::fromLocal8Bit(socketPath_.c_str()) + QStringLiteral(".lock"));
  lock->setStaleLockTime(0);  // held as long as the window runs; a dead holder's lock is taken over
  if (!lock->tryLock(0)) return false;
  // A socket left by a window that died refuses connections; it goes.
  QLocalServer::removeServer(QString::fromLocal8Bit(socketPath_.c_str()));
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(QString::fromLocal8Bit(socketPath_.c_str()))) {
    delete server;
    return false;
  }
  connect(server, &QLocalServer::newConnection, this, &LocalSocketChannel::OnConnection);
  server_ = server;
  lock_ = std::move(lock);
  return true;
}

HandOverOutcome LocalSocketChannel::Send(const std::vector<Text>& paths, Clock::time_point giveUpAt) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromLocal8Bit(socketPath_.c_str()));
  if (!socket.waitForConnected(std::min(kConnectMs, MillisecondsUntil(giveUpAt)))) return HandOverOutcome::kNotTaken;
  if (!PeerIsThisUser(socket.socketDescriptor())) return HandOverOutcome::kNotTaken;
  SocketConnection connection(socket, giveUpAt);
  // The socket closes on return: a window that offers later finds this program gone.
  return SendHandOver(connection, paths, giveUpAt);
}

void LocalSocketChannel::OnConnection() {
  while (server_ != nullptr && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (socket == nullptr) break;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The folder is the user's own; the peer's identity is checked all the same.
    if (!PeerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    socket->setReadBufferSize(kReadPiece);
    const HandOverPeer peer = ++lastPeer_;
    sockets_[peer] = socket;
    connect(socket, &QLocalSocket::readyRead, this, [this, peer] { ReadFrom(peer); });
    connect(socket, &QLocalSocket::disconnected, this, [this, peer] { Forget(peer); });
    batch_.Opened(peer);
    ReadFrom(peer);
  }
}

void LocalSocketChannel::ReadFrom(HandOverPeer peer) {
  // Each piece goes to the batch as it comes; the batch may end the connection in between.
  char piece[kReadPiece];
  for (;;) {
    const auto found = sockets_.find(peer);
    if (found == sockets_.end() || found->second.isNull()) return;
    const qint64 size = found->second->read(piece, kReadPiece);
    if (size <= 0) return;
    batch_.Received(peer, piece, static_cast<std::size_t>(size));
  }
}

void LocalSocketChannel::Forget(HandOverPeer peer) {
  if (sockets_.erase(peer) != 0) batch_.Closed(peer);
}

void LocalSocketChannel::Answer(HandOverPeer peer, char answer) {
  const auto found = sockets_.find(peer);
  if (found == sockets_.end() || found->second.isNull()) return;
  found->second->putChar(answer);
  found->second->flush();
}

void LocalSocketChannel::End(HandOverPeer peer) {
  const auto found = sockets_.find(peer);
  if (found == sockets_.end()) return;
  const QPointer<QLocalSocket> socket = found->second;
  sockets_.erase(found);
  if (socket.isNull()) return;
  socket->disconnect(this);
  // After what was written: the answer reaches the program before the end does.
  socket->disconnectFromServer();
}

void LocalSocketChannel::WakeIn(int ms) {
  if (ms < 0) {
    wake_.stop();
    return;
  }
  wake_.start(ms);
}

}  // namespace qerith::qt
