#pragma once
// The Linux window's InstanceChannel: a local socket in the user's runtime folder, one per
// documents folder (the windows that share a name log share a socket). The first program to
// take the socket's lock serves it and becomes the window; a later one connects, hands its
// paths over (app/hand_over_message.h) and ends once the window has them in a job. The window's
// side of the exchange is its HandOverBatch; the socket only carries the bytes.
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "app/hand_over_batch.h"
#include "app/hand_over_sender.h"
#include "app/instance_channel.h"

class QLocalServer;

namespace qerith::qt {

// The folder for the socket: XDG_RUNTIME_DIR when it is an absolute path to a folder of this
// user that no one else may enter, else a folder "qerith-<uid>" of that kind in the system's
// temporary folder (made when missing). Empty when neither is safe: then no window is shared.
Text UserRuntimeFolder();
// Whether `folder` is a real folder (not a link) owned by this user with no rights for others.
bool FolderIsTheUsersOwn(const Text& folder);

class LocalSocketChannel final : public QObject, public InstanceChannel, private HandOverLink {
  Q_OBJECT

 public:
  // `key`: what windows that share a socket have in common (the documents folder);
  // `runtimeFolder`: where the socket is (UserRuntimeFolder() unless a test gives another);
  // `waitMs`: how long HandOver tries before this program becomes a window itself.
  LocalSocketChannel(const Text& key, Text runtimeFolder, int waitMs = 10000);
  ~LocalSocketChannel() override;

  // When this program is to be the window, it keeps `paths` as the start of the first batch.
  HandOverOutcome HandOver(const std::vector<Text>& paths) override;
  void Listen(PathsCallback onPaths) override;
  bool DeliversOwnPaths() const override { return true; }
  std::size_t WaitingPaths() const override { return batch_.WaitingPaths(); }
  std::size_t HoldWaiting() override { return batch_.HoldWaiting(); }
  void DropWaiting() override { batch_.DropWaiting(); }
  void DeliverWaiting() override { batch_.DeliverWaiting(); }

  Text SocketPath() const { return socketPath_; }
  bool Serving() const { return server_ != nullptr; }

 signals:
  // A batch of paths from other programs is about to be delivered.
  void Arrived();

 private:
  // Takes the lock and listens on the socket; true when this program now serves it.
  bool Serve();
  // Connects to the window that serves the socket and hands the paths over.
  HandOverOutcome Send(const std::vector<Text>& paths, HandOverConnection::Clock::time_point giveUpAt);
  void OnConnection();
  void ReadFrom(HandOverPeer peer);
  void Forget(HandOverPeer peer);

  // HandOverLink.
  void Answer(HandOverPeer peer, char answer) override;
  void End(HandOverPeer peer) override;
  void WakeIn(int ms) override;
  void Arriving() override { emit Arrived(); }

  Text socketPath_;  // empty: no safe place, nothing is shared
  int waitMs_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;  // a child
  HandOverBatch batch_{*this};
  std::map<HandOverPeer, QPointer<QLocalSocket>> sockets_;
  HandOverPeer lastPeer_ = 0;
  QTimer wake_;
};

}  // namespace qerith::qt
