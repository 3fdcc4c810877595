#pragma once
// Runs qerith-cli as a separate process with its own home folder, for end-to-end tests.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qerith::e2e {

struct CliResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long peakKib = 0;  // the process's peak resident memory
};

class CliRunner {
 public:
  explicit CliRunner(std::filesystem::path home) : home_(std::move(home)) {}

  // Runs the program as this user and group from now on (the caller must be root), from this
  // copy of it when given (one the user can reach).
  void RunAs(uid_t uid, gid_t gid, std::string program = QERITH_CLI_PATH) {
    user_ = {uid, gid};
    program_ = std::move(program);
  }

  // Runs to the end.
  CliResult Run(const std::vector<std::string>& arguments) const;
  // Starts without waiting; output goes to /dev/null.
  pid_t Start(const std::vector<std::string>& arguments) const;
  // Waits for a started process; its exit status, or 128 + signal. `peakKib`, when given,
  // receives the process's peak resident memory.
  static int Wait(pid_t pid, long* peakKib = nullptr);

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path LogFile() const;
  std::filesystem::path SettingsFile() const;

 private:
  std::vector<std::string> Environment() const;
  // Starts the program with standard output and error on these descriptors (-1: /dev/null).
  pid_t Spawn(const std::vector<std::string>& arguments, int out, int err) const;

  std::filesystem::path home_;
  std::optional<std::pair<uid_t, gid_t>> user_;
  std::string program_ = QERITH_CLI_PATH;
};

}  // namespace qerith::e2e
