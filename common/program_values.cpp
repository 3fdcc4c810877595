#include "common/program_values.h"

#include <utility>

#ifndef QERITH_DEFAULT_PASSWORD
#error "QERITH_DEFAULT_PASSWORD comes from the build settings"
#endif

namespace qerith {

void PasswordSlot::Set(Text password) {
  auto fresh = std::make_shared<const Text>(std::move(password));
  std::lock_guard<std::mutex> guard(lock_);
  password_ = std::move(fresh);
}

std::shared_ptr<const Text> PasswordSlot::Get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return password_;
}

const Text& DefaultPassword() {
  static const Text value = QERITH_DEFAULT_PASSWORD;
  return value;
}

const Text& ShippedDefaultPassword() {
  static const Text value = "30516948";
  return value;
}

}  // namespace qerith
