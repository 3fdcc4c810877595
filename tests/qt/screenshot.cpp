// Takes the screenshot of the README: the window as the program shows it, in its skin, with the
// menu "设置" open, cut from the X screen. Run by scripts/screenshot on a virtual display.
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "qt_test_support.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qerith_screenshot OUTPUT.png\n");
    return 2;
  }
  qerith::test::ProgramInProcess program;
  program.CreateAndShow();
  auto& window = program.window();
  window.raise();
  QTest::qWait(500);  // a window manager, when there is one, frames and places the window

  auto* menu = window.findChild<QMenu*>(QStringLiteral("menuSettings"));
  QTest::mousePress(window.centralWidget(), Qt::RightButton, {}, QPoint(170, 40));
  if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) return 1;
  QTest::qWait(500);

  const QRect area = window.frameGeometry().united(menu->geometry());
  const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
  std::printf("%s: %dx%d\n", argv[1], shot.width(), shot.height());
  return 0;
}
