#include "common/program_values.h"

#include <utility>

#include "text/wipe.h"

#ifndef QERITH_DEFAULT_PASSWORD
#error "QERITH_DEFAULT_PASSWORD comes from the build settings"
#endif

namespace qerith {

namespace {

// A password held by the slot, wiped once its last reader lets it go.
std::shared_ptr<const Text> HeldPassword(Text password) {
  auto* held = new Text(std::move(password));
  WipeString(password);  // what a short password left in the moved-from text
  return std::shared_ptr<const Text>(held, [](const Text* text) {
    // Made without const above, so it may be changed here.
    auto* owned = const_cast<Text*>(text);
    WipeString(*owned);
    delete owned;
  });
}

}  // namespace

PasswordSlot::PasswordSlot() : password_(HeldPassword(Text())) {}

void PasswordSlot::Set(Text password) {
  auto fresh = HeldPassword(std::move(password));
  std::lock_guard<std::mutex> guard(lock_);
  password_.swap(fresh);
  // The password replaced goes once `fresh` does, when no reader holds it any more.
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
