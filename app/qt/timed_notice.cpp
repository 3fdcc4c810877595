#include "app/qt/timed_notice.h"

#include <QMessageBox>
#include <QTimer>

#include "app/main_window_view.h"
#include "app/qt/qt_text.h"

namespace qerith::qt {
namespace {

constexpr int kClosedByUser = 0;  // the OK button: one less than the button's number, 1

}  // namespace

int TimedNotice(Utf8View text, unsigned type, Utf8View title, QWidget* owner, int timeoutMs) {
  (void)type;  // always one OK button and no icon
  QMessageBox box(owner);
  box.setObjectName(QString::fromLatin1(kTimedNoticeName));
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(DisplayText(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text));
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);

  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
  QObject::connect(&timer, &QTimer::timeout, &box, [&box, &timedOut] {
    timedOut = true;
    box.done(QMessageBox::Ok);
  });
  // The time runs from the moment the box appears.
  QTimer::singleShot(0, &box, [&timer, timeoutMs] { timer.start(timeoutMs); });
  box.exec();
  return timedOut ? kTimedNoticeTimedOut : kClosedByUser;
}

}  // namespace qerith::qt
