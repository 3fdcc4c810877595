#pragma once
// Takes the files and folders dropped on one window. Put in front of the window's own event
// handling as an event filter, it makes the window accept drops of local files, hands all
// local paths of one drop to its callback in one call, in the order of the drop, once the drop
// has been answered (the call is posted to the window's thread, so that a box it opens never
// runs inside the dragging program's drop), and passes every other event on unchanged.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QMimeData;

namespace qerith::qt {

class DropReceiver : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(std::vector<std::string> paths)>;

  explicit DropReceiver(QObject* owner = nullptr);  // serves no window yet
  ~DropReceiver() override;

  // Unregisters; whoever destroys the receiver deletes it afterwards.
  virtual void Destroy();
  // A receiver with the same window and callback, not registered on the window itself.
  virtual DropReceiver* Copy() const;
  // Serves `window`: accepts drops there and calls `callback` with the paths of each drop.
  virtual void Register(QWidget* window, Callback callback);
  // Gives the window back its own handling of drops; nothing when the window is gone.
  virtual void Unregister();
  // Handles one event sent to the window: true when it was a drag or a drop, which this
  // receiver has handled; false for every other event, which goes on to the window unchanged.
  virtual bool WindowProcedure(QObject* watched, QEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  bool previousAcceptDrops_ = false;  // the window's own setting before Register
  Callback callback_;
};

// The local files and folders of a drop as the system's path bytes, in the order of the drop.
// Paths whose bytes are not UTF-8 arrive byte for byte.
std::vector<std::string> LocalPathsOf(const QMimeData& data);

}  // namespace qerith::qt
