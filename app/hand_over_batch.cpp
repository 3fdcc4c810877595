#include "app/hand_over_batch.h"

#include <algorithm>
#include <utility>

namespace qerith {

HandOverBatch::HandOverBatch(HandOverLink& link, Now now) : link_(link), now_(std::move(now)) {}

void HandOverBatch::Opened(HandOverPeer peer) {
  Peer& added = peers_[peer];
  added.deadline = now_() + kMessageTime;
  Advance();
}

void HandOverBatch::Received(HandOverPeer peer, const char* data, std::size_t size) {
  auto found = peers_.find(peer);
  if (found == peers_.end()) return;
  Peer& from = found->second;
  std::size_t used = 0;
  if (from.stage == Stage::kReading) {
    used = from.reader.Read(data, size);
    if (from.reader.Progress() == HandOverReader::State::kRefused) {
      EndPeer(peer);
      Advance();
      return;
    }
    if (from.reader.Progress() == HandOverReader::State::kDone) {
      from.stage = Stage::kWaiting;
      from.order = ++read_;
      if (onPaths_) {
        last_ = now_();
        if (!first_) first_ = last_;
      }
    }
  }
  if (used < size) {
    // After its message a program says one thing: that it still waits, once it was asked.
    if (from.stage == Stage::kOffered && size - used == 1 && data[used] == kHandOverStillWaiting) {
      from.stage = Stage::kCommitted;
    } else {
      EndPeer(peer);
    }
  }
  Advance();
}

void HandOverBatch::Closed(HandOverPeer peer) {
  // Its paths, not yet in a job, go with it: the program has given up and runs them itself.
  if (peers_.erase(peer) == 0) return;
  Advance();
}

void HandOverBatch::Tick() { Advance(); }

void HandOverBatch::KeepOwn(const std::vector<Text>& paths) {
  own_.insert(own_.end(), paths.begin(), paths.end());
  if (onPaths_ && !paths.empty()) {
    last_ = now_();
    if (!first_) first_ = last_;
  }
  Advance();
}

void HandOverBatch::Listen(InstanceChannel::PathsCallback onPaths) {
  if (!onPaths) {
    onPaths_ = nullptr;
    // The window goes: every program that waits is left to make a window of its own.
    std::vector<HandOverPeer> all;
    for (const auto& [peer, state] : peers_) all.push_back(peer);
    for (HandOverPeer peer : all) EndPeer(peer);
    ForgetBatch();
    link_.WakeIn(-1);
    return;
  }
  const bool started = !onPaths_;
  onPaths_ = std::move(onPaths);
  // What came before the window listened waits for what comes with it, as later arrivals do.
  if (started && Waiting()) first_ = last_ = now_();
  Advance();
}

void HandOverBatch::ForgetBatch() {
  own_.clear();
  roundOwn_.clear();
  round_ = false;
  held_ = false;
  first_.reset();
  last_.reset();
}

std::size_t HandOverBatch::WaitingPaths() const {
  std::size_t count = own_.size() + roundOwn_.size();
  for (const auto& [peer, state] : peers_) {
    if (state.stage != Stage::kReading) count += state.reader.Paths().size();
  }
  return count;
}

std::size_t HandOverBatch::HoldWaiting() {
  held_ = true;
  Advance();
  return WaitingPaths();
}

void HandOverBatch::DropWaiting() {
  ForgetBatch();
  std::vector<std::pair<HandOverPeer, bool>> all;
  for (const auto& [peer, state] : peers_) all.emplace_back(peer, state.stage != Stage::kReading);
  for (const auto& [peer, read] : all) {
    peers_.erase(peer);
    if (read) link_.Answer(peer, kHandOverDropped);
    link_.End(peer);
  }
  Advance();
}

void HandOverBatch::DeliverWaiting() {
  held_ = false;
  if (onPaths_ && Waiting()) {
    const Clock::time_point now = now_();
    first_ = now - kMost;
    last_ = now;
  }
  Advance();
}

void HandOverBatch::Advance() {
  if (advancing_) {
    again_ = true;
    return;
  }
  advancing_ = true;
  do {
    again_ = false;
    Step();
  } while (again_);
  advancing_ = false;
}

void HandOverBatch::Step() {
  const Clock::time_point now = now_();
  EndLatePeers(now);
  // A batch whose programs all went before their time: the next arrival starts a new one.
  if (!Waiting()) {
    first_.reset();
    last_.reset();
  }
  if (round_ && !held_ && !AnyOffered()) {
    FinishRound();
    again_ = true;  // what arrived meanwhile may be due
    return;
  }
  if (!round_ && !held_ && onPaths_ && Due(now)) {
    StartRound(now);
    again_ = true;
    return;
  }
  Reschedule(now);
}

void HandOverBatch::EndLatePeers(Clock::time_point now) {
  // A message that does not come, or an answer: the program is stuck or gone, and its paths
  // are not taken.
  std::vector<HandOverPeer> late;
  for (const auto& [peer, state] : peers_) {
    if ((state.stage == Stage::kReading || state.stage == Stage::kOffered) && now >= state.deadline) {
      late.push_back(peer);
    }
  }
  for (HandOverPeer peer : late) EndPeer(peer);
}

bool HandOverBatch::Waiting() const {
  if (!own_.empty()) return true;
  return std::any_of(peers_.begin(), peers_.end(),
                     [](const auto& entry) { return entry.second.stage == Stage::kWaiting; });
}

bool HandOverBatch::Due(Clock::time_point now) const {
  if (!Waiting() || !first_ || !last_) return false;
  return now >= *last_ + kQuiet || now >= *first_ + kMost;
}

bool HandOverBatch::AnyOffered() const {
  return std::any_of(peers_.begin(), peers_.end(),
                     [](const auto& entry) { return entry.second.stage == Stage::kOffered; });
}

void HandOverBatch::StartRound(Clock::time_point now) {
  round_ = true;
  roundOwn_ = std::move(own_);
  own_.clear();
  first_.reset();
  last_.reset();
  std::vector<HandOverPeer> asked;
  for (auto& [peer, state] : peers_) {
    if (state.stage != Stage::kWaiting) continue;
    state.stage = Stage::kOffered;
    state.deadline = now + kAnswerTime;
    asked.push_back(peer);
  }
  for (HandOverPeer peer : asked) link_.Answer(peer, kHandOverOffer);
}

void HandOverBatch::FinishRound() {
  round_ = false;
  std::vector<Text> paths = std::move(roundOwn_);
  roundOwn_.clear();
  // The programs' paths follow the window's own in the order their messages came.
  std::vector<std::pair<std::uint64_t, HandOverPeer>> committed;
  for (const auto& [peer, state] : peers_) {
    if (state.stage == Stage::kCommitted) committed.emplace_back(state.order, peer);
  }
  std::sort(committed.begin(), committed.end());
  for (const auto& entry : committed) {
    const std::vector<Text>& theirs = peers_.at(entry.second).reader.Paths();
    paths.insert(paths.end(), theirs.begin(), theirs.end());
  }
  bool taken = false;
  if (!paths.empty() && onPaths_) {
    if (!committed.empty()) link_.Arriving();
    taken = onPaths_(std::move(paths));
  }
  for (const auto& entry : committed) {
    const HandOverPeer peer = entry.second;
    if (peers_.erase(peer) == 0) continue;
    // Not taken (no job could start): the program hears nothing and runs its paths itself.
    if (taken) link_.Answer(peer, kHandOverTaken);
    link_.End(peer);
  }
}

void HandOverBatch::EndPeer(HandOverPeer peer) {
  if (peers_.erase(peer) == 0) return;
  link_.End(peer);
}

void HandOverBatch::Reschedule(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  auto sooner = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  for (const auto& [peer, state] : peers_) {
    if (state.stage == Stage::kReading || state.stage == Stage::kOffered) sooner(state.deadline);
  }
  if (onPaths_ && !round_ && !held_ && Waiting() && first_ && last_) sooner(std::min(*last_ + kQuiet, *first_ + kMost));
  if (!next) {
    link_.WakeIn(-1);
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  link_.WakeIn(static_cast<int>(std::clamp<decltype(wait)>(wait, 0, kMessageTime.count())));
}

}  // namespace qerith
