/*
 * Forks and executes the program under a replaced home folder and gathers what it prints, how it
 * ended and its peak memory. Spawn is the one place that forks: Run hands it the write ends of two
 * pipes, reads both until they close and then reaps the child, while Start hands it no descriptors
 * and returns at once. A process id from Start must go to Wait once, since a child can be reaped
 * only one time.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qerith::e2e {
namespace {

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged until execve; the closing null ends the list as execve requires.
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
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::vector<std::string> CliRunner::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // The tester's own HOME and XDG_CONFIG_HOME are left out, so that the program finds neither
    // the real home folder nor its configuration.
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home_.string());
  return env;
}

std::filesystem::path CliRunner::LogFile() const { return home_ / "Documents/tovrel/soft/Fendari/加密日志.ini"; }

std::filesystem::path CliRunner::SettingsFile() const { return home_ / "Documents/tovrel/soft/pz.ini"; }

pid_t CliRunner::Spawn(const std::vector<std::string>& arguments, int out, int err) const {
  // Everything the child needs is prepared before fork: between fork and exec it may only
  // make calls that are safe in a copy of a process with other threads.
  std::vector<std::string> argv{program_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = Environment();
  auto argp = Pointers(argv);
  auto envp = Pointers(env);
  const bool switchUser = user_.has_value();
  const uid_t uid = switchUser ? user_->first : 0;
  const gid_t gid = switchUser ? user_->second : 0;
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(out >= 0 ? out : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    ::dup2(null, 0);
    // A session of its own: no controlling terminal, so that a prompt of the program (a
    // passphrase asked on /dev/tty) fails at once instead of waiting at the tester's terminal.
    ::setsid();
    // Groups go first, as a process that has given up root may no longer change them; a failed
    // step ends the child with 126 rather than running the program as root.
    if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

CliResult CliRunner::Run(const std::vector<std::string>& arguments) const {
  int out[2], err[2];
  // Close-on-exec drops the pipe ends at execve, while the copies dup2 makes on 1 and 2 stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = Spawn(arguments, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  CliResult result;
  // Both pipes are drained at once: read one after the other, a child that fills the second would
  // block and never close the first.
  std::thread errReader([&] { result.err = ReadAll(err[0]); });
  result.out = ReadAll(out[0]);
  errReader.join();
  ::close(out[0]);
  ::close(err[0]);
  result.status = Wait(pid, &result.peakKib);
  return result;
}

pid_t CliRunner::Start(const std::vector<std::string>& arguments) const { return Spawn(arguments, -1, -1); }

int CliRunner::Wait(pid_t pid, long* peakKib) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (peakKib != nullptr) *peakKib = usage.ru_maxrss;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace qerith::e2e
