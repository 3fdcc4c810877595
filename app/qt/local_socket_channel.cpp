#include "app/qt/local_socket_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/md5.h"

namespace qerith::qt {
namespace {

constexpr char kMagic[] = "QERITH-PATHS 1\n";
constexpr std::size_t kMagicSize = sizeof(kMagic) - 1;
constexpr quint32 kMostPaths = 4096;
constexpr quint32 kLongestPath = 65536;
constexpr char kTaken = 'K';
// A Unix socket's path holds at most 107 bytes.
constexpr std::size_t kLongestSocketPath = 107;
constexpr int kHandOverMs = 5000;    // how long a program tries before it becomes a window itself
constexpr int kIncompleteMs = 5000;  // how long a message may take to arrive
// How long a program waits for the window to take its paths: a batch is delivered within
// kBatchMostMs of its first paths.
constexpr int kConfirmMs = 10000;

void PutNumber(QByteArray& out, quint32 n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((n >> shift) & 0xFF));
}

bool TakeNumber(const QByteArray& in, qsizetype& at, quint32& n) {
  if (in.size() - at < 4) return false;
  n = 0;
  for (int k = 0; k < 4; ++k) n = (n << 8) | static_cast<unsigned char>(in[at + k]);
  at += 4;
  return true;
}

// Whether the other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == getuid();
}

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

QByteArray HandOverMessage(const std::vector<Text>& paths) {
  QByteArray message(kMagic, static_cast<qsizetype>(kMagicSize));
  PutNumber(message, static_cast<quint32>(paths.size()));
  for (const Text& path : paths) {
    PutNumber(message, static_cast<quint32>(path.size()));
    message.append(path.data(), static_cast<qsizetype>(path.size()));
  }
  return message;
}

int ReadHandOverMessage(QByteArray& buffer, std::vector<Text>& paths) {
  const qsizetype head = std::min<qsizetype>(buffer.size(), static_cast<qsizetype>(kMagicSize));
  if (buffer.left(head) != QByteArray(kMagic, head)) return -1;
  qsizetype at = static_cast<qsizetype>(kMagicSize);
  quint32 count = 0;
  if (head < static_cast<qsizetype>(kMagicSize) || !TakeNumber(buffer, at, count)) return 0;
  if (count == 0 || count > kMostPaths) return -1;
  std::vector<Text> read;
  for (quint32 n = 0; n < count; ++n) {
    quint32 size = 0;
    if (!TakeNumber(buffer, at, size)) return 0;
    if (size == 0 || size > kLongestPath) return -1;
    if (buffer.size() - at < static_cast<qsizetype>(size)) return 0;
    Text path(buffer.constData() + at, size);
    // Only whole absolute paths: the window takes them as a drop of the user's.
    if (path[0] != '/' || path.find('\0') != Text::npos) return -1;
    read.push_back(std::move(path));
    at += static_cast<qsizetype>(size);
  }
  buffer.remove(0, at);
  paths = std::move(read);
  return 1;
}

LocalSocketChannel::LocalSocketChannel(const Text& key, Text runtimeFolder) {
  if (!runtimeFolder.empty()) {
    const Text path = runtimeFolder + "/qerith-" + DigestText(key.data(), key.size()).substr(0, 16) + ".socket";
    if (path.size() <= kLongestSocketPath) socketPath_ = path;
  }
  quiet_.setSingleShot(true);
  most_.setSingleShot(true);
  connect(&quiet_, &QTimer::timeout, this, &LocalSocketChannel::Deliver);
  connect(&most_, &QTimer::timeout, this, &LocalSocketChannel::Deliver);
}

LocalSocketChannel::~LocalSocketChannel() { Listen(nullptr); }

bool LocalSocketChannel::HandOver(const std::vector<Text>& paths) {
  if (paths.empty()) return false;
  // Programs started together by one action race here: the first to take the lock serves, the
  // others wait a moment for it to listen and hand their paths to it.
  QElapsedTimer waited;
  waited.start();
  while (!socketPath_.empty() && waited.elapsed() < kHandOverMs) {
    if (Send(paths)) return true;
    if (Serve()) break;
    QThread::msleep(50);
  }
  // This program is the window: its paths lead the first batch.
  batch_.insert(batch_.begin(), paths.begin(), paths.end());
  return false;
}

void LocalSocketChannel::Listen(PathsCallback onPaths) {
  onPaths_ = std::move(onPaths);
  if (!onPaths_) {
    // The window is going: a later program becomes a window of its own.
    quiet_.stop();
    most_.stop();
    batch_.clear();
    // Paths not yet taken are not confirmed: their programs become windows themselves.
    for (const QPointer<QLocalSocket>& socket : unanswered_) {
      if (!socket.isNull()) socket->abort();
    }
    unanswered_.clear();
    if (server_ != nullptr) {
      server_->close();
      delete server_;
      server_ = nullptr;
    }
    lock_.reset();
    return;
  }
  if (server_ == nullptr && !socketPath_.empty()) Serve();
  // The window's own paths wait for those that come with them, as paths that arrive do.
  if (!batch_.empty() && !quiet_.isActive()) {
    quiet_.start(kBatchQuietMs);
    if (!most_.isActive()) most_.start(kBatchMostMs);
  }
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

bool LocalSocketChannel::Send(const std::vector<Text>& paths) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromLocal8Bit(socketPath_.c_str()));
  if (!socket.waitForConnected(1000)) return false;
  if (!PeerIsThisUser(socket.socketDescriptor())) return false;
  socket.write(HandOverMessage(paths));
  if (!socket.waitForBytesWritten(3000)) return false;
  // The window confirms once it has taken the paths, after those that come with them.
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(kConfirmMs)) return false;
  }
  char answer = 0;
  return socket.getChar(&answer) && answer == kTaken;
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
    // One that never finishes its message is dropped.
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, &QLocalSocket::abort);
    limit->start(kIncompleteMs);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, limit] {
      buffer->append(socket->readAll());
      std::vector<Text> paths;
      const int read = ReadHandOverMessage(*buffer, paths);
      if (read == 0) return;
      if (read < 0) {
        socket->abort();
        return;
      }
      limit->stop();
      // Confirmed only once the window has taken the paths (Deliver): a window that goes
      // before then confirms nothing, and the program that sent them becomes the window.
      batch_.insert(batch_.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
      unanswered_.emplace_back(socket);
      quiet_.start(kBatchQuietMs);
      if (!most_.isActive()) most_.start(kBatchMostMs);
    });
    if (socket->bytesAvailable() > 0) emit socket->readyRead();
  }
}

void LocalSocketChannel::Deliver() {
  if (!onPaths_ || batch_.empty()) return;  // kept until the window listens
  quiet_.stop();
  most_.stop();
  std::vector<Text> paths;
  paths.swap(batch_);
  emit Arrived();
  onPaths_(std::move(paths));
  for (const QPointer<QLocalSocket>& socket : unanswered_) {
    if (socket.isNull()) continue;
    socket->putChar(kTaken);
    socket->flush();
    socket->disconnectFromServer();
  }
  unanswered_.clear();
}

}  // namespace qerith::qt
