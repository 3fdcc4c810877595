#include "intake/qt/drop_receiver.h"

#include <QByteArray>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QUrl>
#include <utility>

namespace qerith::qt {
namespace {

// The files stay where they are: whatever the dragging program proposes, this window only ever
// takes a copy, so that a file manager never deletes a source after a "move".
bool AcceptAsCopy(QDropEvent* event) {
  if (!(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace

DropReceiver::DropReceiver(QObject* owner) : QObject(owner) {}

DropReceiver::~DropReceiver() = default;

void DropReceiver::Destroy() { Unregister(); }

DropReceiver* DropReceiver::Copy() const {
  auto* copy = new DropReceiver;
  copy->window_ = window_;
  copy->previousAcceptDrops_ = previousAcceptDrops_;
  copy->callback_ = callback_;
  return copy;
}

void DropReceiver::Register(QWidget* window, Callback callback) {
  window_ = window;
  callback_ = std::move(callback);
  if (window == nullptr) return;
  previousAcceptDrops_ = window->acceptDrops();
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

void DropReceiver::Unregister() {
  if (window_.isNull()) return;
  window_->removeEventFilter(this);
  window_->setAcceptDrops(previousAcceptDrops_);
}

bool DropReceiver::WindowProcedure(QObject* watched, QEvent* event) {
  if (watched == nullptr || watched != window_.data()) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData() == nullptr || LocalPathsOf(*drag->mimeData()).empty()) {
        drag->ignore();
      } else {
        AcceptAsCopy(drag);
      }
      return true;
    }
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->mimeData() == nullptr || !AcceptAsCopy(drop)) return true;
      // The drop is answered first: the callback may open a modal box, which inside the drop
      // would hold the dragging program's drag open and let a second drop in.
      std::vector<std::string> paths = LocalPathsOf(*drop->mimeData());
      if (paths.empty() || !callback_) return true;
      QMetaObject::invokeMethod(
          this, [callback = callback_, paths = std::move(paths)]() mutable { callback(std::move(paths)); },
          Qt::QueuedConnection);
      return true;
    }
    default:
      return false;
  }
}

bool DropReceiver::eventFilter(QObject* watched, QEvent* event) { return WindowProcedure(watched, event); }

std::vector<std::string> LocalPathsOf(const QMimeData& data) {
  std::vector<std::string> paths;
  if (!data.hasUrls()) return paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    // The percent-encoded form keeps bytes that are not UTF-8 exactly as the file system has them.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty() || bytes.contains('\0')) continue;
    paths.push_back(bytes.toStdString());
  }
  return paths;
}

}  // namespace qerith::qt
