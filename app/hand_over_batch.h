#pragma once
// The window's side of the hand-over, the same on every system: the channel carries the bytes of
// each program's connection here, and the batch reads the messages, gathers the paths that
// arrive together into one job, asks each program whether it still waits before taking its
// paths, and answers (app/hand_over_message.h). Paths are confirmed only once the window has
// them in a job; a window that goes before that confirms nothing, and their programs become
// windows themselves.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/hand_over_message.h"
#include "app/instance_channel.h"

namespace qerith {

// One program's connection, as the channel that carries it numbers it.
using HandOverPeer = std::uint64_t;

// What a channel does for its batch. None of these calls back into the batch.
class HandOverLink {
 public:
  virtual ~HandOverLink() = default;
  // Sends one byte to the program at `peer`.
  virtual void Answer(HandOverPeer peer, char answer) = 0;
  // Closes the connection with `peer` once what was sent on it has gone; the batch hears no
  // more of it.
  virtual void End(HandOverPeer peer) = 0;
  // Asks for Tick in `ms` milliseconds, instead of any time asked for before; never when negative.
  virtual void WakeIn(int ms) = 0;
  // A batch that holds paths of other programs is about to be delivered.
  virtual void Arriving() {}
};

class HandOverBatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // How long paths wait for more that come with them, and at most in all: a steady trickle
  // does not hold a batch open.
  static constexpr std::chrono::milliseconds kQuiet{300};
  static constexpr std::chrono::milliseconds kMost{2000};
  // How long a program may take for its message, and for its answer to the offer.
  static constexpr std::chrono::milliseconds kMessageTime{5000};
  static constexpr std::chrono::milliseconds kAnswerTime{2000};

  explicit HandOverBatch(HandOverLink& link, Now now = &Clock::now);
  HandOverBatch(const HandOverBatch&) = delete;
  HandOverBatch& operator=(const HandOverBatch&) = delete;

  // From the channel: a program connected (of this user: the channel checked), sent bytes, or
  // its connection ended.
  void Opened(HandOverPeer peer);
  void Received(HandOverPeer peer, const char* data, std::size_t size);
  void Closed(HandOverPeer peer);
  // The time asked for through HandOverLink::WakeIn has come.
  void Tick();

  // This program's own paths: they lead the first batch.
  void KeepOwn(const std::vector<Text>& paths);
  // Batches go to `onPaths` from now on, the first once what waits has had kQuiet for more to
  // come. An empty callback ends every connection unanswered and forgets what waits.
  void Listen(InstanceChannel::PathsCallback onPaths);
  // The paths received and not yet in a job, this program's own among them.
  std::size_t WaitingPaths() const;
  // Offers and delivers nothing until DropWaiting or DeliverWaiting, while the window's user
  // is asked about what waits (programs that said they still wait, wait for the answer);
  // returns WaitingPaths.
  std::size_t HoldWaiting();
  // Tells the programs of the waiting paths that the window's user dropped them, and forgets
  // them; programs whose message has not come yet are left to make windows of their own.
  void DropWaiting();
  // Delivers what waits now, as soon as its programs have answered.
  void DeliverWaiting();

 private:
  enum class Stage {
    kReading,    // the message is still coming
    kWaiting,    // read, waiting for the batch's time
    kOffered,    // asked whether the program still waits
    kCommitted,  // it does: its paths go into the job of this round
  };
  struct Peer {
    HandOverReader reader;
    Stage stage = Stage::kReading;
    Clock::time_point deadline;  // of the message while reading, of the answer once offered
    std::uint64_t order = 0;     // of its message among all read
  };

  // Runs Step until nothing more is due; a call from inside it asks for one more round.
  void Advance();
  // Forgets the window's own paths and the batch's times; the peers are the caller's.
  void ForgetBatch();
  void Step();
  void EndLatePeers(Clock::time_point now);
  [[nodiscard]] bool Waiting() const;
  [[nodiscard]] bool Due(Clock::time_point now) const;
  [[nodiscard]] bool AnyOffered() const;
  void StartRound(Clock::time_point now);
  void FinishRound();
  void EndPeer(HandOverPeer peer);
  void Reschedule(Clock::time_point now);

  HandOverLink& link_;
  Now now_;
  InstanceChannel::PathsCallback onPaths_;
  std::map<HandOverPeer, Peer> peers_;
  std::vector<Text> own_;       // this program's, for the next round
  std::vector<Text> roundOwn_;  // this program's, in the round under way
  bool round_ = false;          // offers are out; their answers decide the job
  bool held_ = false;           // HoldWaiting
  // The first and the latest arrival of what waits for the next round.
  std::optional<Clock::time_point> first_, last_;
  std::uint64_t read_ = 0;
  bool advancing_ = false;
  bool again_ = false;
};

}  // namespace qerith
