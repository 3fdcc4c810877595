#pragma once
// The Linux window's InstanceChannel: a local socket in the user's runtime folder, one per
// documents folder (the windows that share a name log share a socket). The first program to
// take the socket's lock serves it and becomes the window; a later one connects, hands its
// paths over, and ends once the window has taken them.
#include <QByteArray>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/instance_channel.h"

class QLocalServer;

namespace qerith::qt {

// The folder for the socket: XDG_RUNTIME_DIR when it is an absolute path to a folder of this
// user that no one else may enter, else a folder "qerith-<uid>" of that kind in the system's
// temporary folder (made when missing). Empty when neither is safe: then no window is shared.
Text UserRuntimeFolder();
// Whether `folder` is a real folder (not a link) owned by this user with no rights for others.
bool FolderIsTheUsersOwn(const Text& folder);

class LocalSocketChannel final : public QObject, public InstanceChannel {
  Q_OBJECT

 public:
  // How long paths wait for more that come with them, and at most in all.
  static constexpr int kBatchQuietMs = 300;
  static constexpr int kBatchMostMs = 2000;

  // `key`: what windows that share a socket have in common (the documents folder);
  // `runtimeFolder`: where the socket is (UserRuntimeFolder() unless a test gives another).
  LocalSocketChannel(const Text& key, Text runtimeFolder);
  ~LocalSocketChannel() override;

  // When this program is to be the window, it keeps `paths` as the start of the first batch.
  bool HandOver(const std::vector<Text>& paths) override;
  // The first batch is delivered once the paths of programs started with this one had
  // kBatchQuietMs to arrive.
  void Listen(PathsCallback onPaths) override;
  bool DeliversOwnPaths() const override { return true; }

  Text SocketPath() const { return socketPath_; }
  bool Serving() const { return server_ != nullptr; }

 signals:
  // A batch of paths from other programs is about to be delivered.
  void Arrived();

 private:
  // Takes the lock and listens on the socket; true when this program now serves it.
  bool Serve();
  // Connects to the window that serves the socket and hands the paths over; true once it has
  // confirmed them.
  bool Send(const std::vector<Text>& paths);
  void OnConnection();
  void Deliver();

  Text socketPath_;  // empty: no safe place, nothing is shared
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;  // a child
  PathsCallback onPaths_;
  std::vector<Text> batch_;
  std::vector<QPointer<QLocalSocket>> unanswered_;  // the programs whose paths are in batch_
  QTimer quiet_;                                    // restarted by each arrival
  QTimer most_;                                     // started by the first arrival of a batch
};

// The message that hands paths over, and its reading.
QByteArray HandOverMessage(const std::vector<Text>& paths);
// Reads a whole message from the front of `buffer`: 1 when read (and removed), 0 when more is
// needed, -1 when the bytes are no such message.
int ReadHandOverMessage(QByteArray& buffer, std::vector<Text>& paths);

}  // namespace qerith::qt
