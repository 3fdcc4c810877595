#include "cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qerith::e2e {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::vector<std::string> CliRunner::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home_.string());
  return env;
}

std::filesystem::path CliRunner::LogFile() const { return home_ / "Documents/tovrel/soft/Fendari/加密日志.ini"; }

std::filesystem::path CliRunner::SettingsFile() const { return home_ / "Documents/tovrel/soft/pz.ini"; }

CliResult CliRunner::Run(const std::vector<std::string>& arguments) const {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> argv{QERITH_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = Environment();
  pid_t pid;
  auto argp = Pointers(argv);
  auto envp = Pointers(env);
  if (posix_spawn(&pid, QERITH_CLI_PATH, &actions, nullptr, argp.data(), envp.data()) != 0) {
    throw std::runtime_error("spawn");
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  CliResult result;
  std::thread errReader([&] { result.err = ReadAll(err[0]); });
  result.out = ReadAll(out[0]);
  errReader.join();
  ::close(out[0]);
  ::close(err[0]);
  result.status = Wait(pid);
  return result;
}

pid_t CliRunner::Start(const std::vector<std::string>& arguments) const {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv{QERITH_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = Environment();
  pid_t pid;
  auto argp = Pointers(argv);
  auto envp = Pointers(env);
  if (posix_spawn(&pid, QERITH_CLI_PATH, &actions, nullptr, argp.data(), envp.data()) != 0) {
    throw std::runtime_error("spawn");
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int CliRunner::Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace qerith::e2e
