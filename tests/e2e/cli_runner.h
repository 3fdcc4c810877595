#pragma once
// Runs qerith-cli as a separate process with its own home folder, for end-to-end tests.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qerith::e2e {

struct CliResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

class CliRunner {
 public:
  explicit CliRunner(std::filesystem::path home) : home_(std::move(home)) {}

  // Runs to the end.
  CliResult Run(const std::vector<std::string>& arguments) const;
  // Starts without waiting; output goes to /dev/null.
  pid_t Start(const std::vector<std::string>& arguments) const;
  // Waits for a started process; its exit status, or 128 + signal.
  static int Wait(pid_t pid);

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path LogFile() const;
  std::filesystem::path SettingsFile() const;

 private:
  std::vector<std::string> Environment() const;
  std::filesystem::path home_;
};

}  // namespace qerith::e2e
