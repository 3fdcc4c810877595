/*
 * Fills a queue of wrapping sets from one helper thread: Loop makes a set outside the lock and
 * queues it, while Take pops the oldest and wakes the helper to replace it.
 */
#include "engine/wrappings_ahead.h"

namespace qerith {

WrappingsAhead::WrappingsAhead(const age::CryptoLibrary& library, std::span<const age::X25519Recipient> recipients)
    : library_(library), recipients_(recipients.begin(), recipients.end()) {}

WrappingsAhead::~WrappingsAhead() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  taken_.notify_all();
  if (helper_.joinable()) helper_.join();
}

std::vector<age::X25519Wrapping> WrappingsAhead::Take() {
  std::vector<age::X25519Wrapping> set;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The helper needs lock_ to queue a set, so the call that starts it returns empty. A helper
    // that gave up stays joinable and is not started again.
    if (!helper_.joinable()) helper_ = std::thread([this] { Loop(); });
    if (ready_.empty()) return set;
    set = std::move(ready_.front());
    ready_.pop_front();
  }
  taken_.notify_one();
  return set;
}

std::vector<age::X25519Wrapping> WrappingsAhead::MakeSet() const {
  std::vector<age::X25519Wrapping> set;
  set.reserve(recipients_.size());
  for (const age::X25519Recipient& recipient : recipients_) {
    age::Expected<age::X25519Wrapping> wrapping = recipient.PrepareWrapping(library_);
    // A partial set would leave a recipient without a wrapping, so one failure drops the whole
    // set.
    if (!wrapping.ok()) return {};
    set.push_back(std::move(wrapping.value()));
  }
  return set;
}

void WrappingsAhead::Loop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    // Only the helper adds sets, so the queue cannot grow past kReady while the lock is released
    // below.
    taken_.wait(lock, [this] { return quit_ || ready_.size() < kReady; });
    if (quit_) return;
    lock.unlock();
    std::vector<age::X25519Wrapping> set = MakeSet();
    lock.lock();
    // A recipient that gives none gives none later either: each file then tries, and reports.
    if (set.empty()) return;
    ready_.push_back(std::move(set));
  }
}

}  // namespace qerith
