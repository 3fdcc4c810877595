#pragma once
// The password slot and the default password; the values themselves live in the program's one
// object (app/program.h).
#include <memory>
#include <mutex>

#include "text/text.h"

namespace qerith {

// The password in force. The window's thread replaces it while a job's thread reads it, so the
// text is swapped whole under a lock and a reader keeps the copy it took. Each password held is
// wiped once the slot and every reader have let it go.
class PasswordSlot {
 public:
  PasswordSlot();  // empty
  void Set(Text password);
  std::shared_ptr<const Text> Get() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const Text> password_;
};

// The password in force until the user sets one: a build setting.
const Text& DefaultPassword();
// The value that setting ships with; the name log's tag is derived from it, never from the setting.
const Text& ShippedDefaultPassword();

}  // namespace qerith
