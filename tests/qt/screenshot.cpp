// Takes the screenshot of the README: the window as the program shows it, in its skin, with a
// job in progress (the share in the title, the bar) and the menu "设置" open with "停止", cut
// from the X screen. Run by scripts/screenshot on a virtual display.
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QProgressBar>
#include <cstdio>
#include <filesystem>
#include <fstream>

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

  // A large file that takes no room on the disk, converted while the picture is taken; the
  // job is stopped when the program object goes.
  const std::filesystem::path big = program.home().Folder("files") / "holiday.mov";
  std::ofstream(big, std::ios::binary).flush();
  std::filesystem::resize_file(big, std::uintmax_t{8} << 30);
  program.handlers().OnDroppedPaths({big.string()});
  auto* bar = window.findChild<QProgressBar*>(QStringLiteral("进度条1"));
  if (!QTest::qWaitFor([&] { return bar->isVisible() && bar->value() >= 10; }, 60000)) return 1;

  auto* menu = window.findChild<QMenu*>(QStringLiteral("menuSettings"));
  QTest::mousePress(window.centralWidget(), Qt::RightButton, {}, QPoint(190, 66));
  if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) return 1;
  QTest::qWait(500);

  const QRect area = window.frameGeometry().united(menu->geometry());
  const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
  std::printf("%s: %dx%d\n", argv[1], shot.width(), shot.height());
  return 0;
}
