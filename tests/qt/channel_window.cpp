// A window's channel without a window, for the channel test: serves the socket of the runtime
// folder and key on its command line, says "listening" once it does, and writes each path of
// every batch it takes on a line of its own. The test stops and wakes it.
#include <QCoreApplication>
#include <iostream>
#include <vector>

#include "app/qt/local_socket_channel.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) return 2;
  qerith::qt::LocalSocketChannel channel(argv[2], argv[1]);
  channel.Listen([](std::vector<qerith::Text> paths) {
    for (const qerith::Text& path : paths) std::cout << path << '\n';
    std::cout.flush();
    return true;
  });
  if (!channel.Serving()) return 1;
  std::cout << "listening" << std::endl;
  return QCoreApplication::exec();
}
