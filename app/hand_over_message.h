#pragma once
// What a program says to the window of its user that takes its paths, on either system: one
// message of paths per connection, then single bytes both ways.
//
//   program -> window   the message (HandOverMessage)
//   window -> program   kOffer: the window is about to take the paths into a job
//   program -> window   kStillWaiting: it has not given up; from now on it waits for the answer
//   window -> program   kTaken once they are in a job, or kDropped when the window's user
//                       chose to drop them while closing it
//
// The program decides: it answers the offer only while it still waits, and a window takes
// only paths whose program answered. A program that gave up (a window that stopped answering)
// closes its end instead, and the window then drops its paths: they are never run twice. A
// connection that ends without kTaken or kDropped took nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/text.h"

namespace qerith {

inline constexpr char kHandOverOffer = 'O';
inline constexpr char kHandOverStillWaiting = 'Y';
inline constexpr char kHandOverTaken = 'K';
inline constexpr char kHandOverDropped = 'D';

// Far above any real hand-over (a file manager starts one program per item, each with one
// path), and low enough that a message costs a window little: its bytes in all, its paths, and
// the bytes of one path.
inline constexpr std::size_t kHandOverMostBytes = std::size_t{1} << 20;
inline constexpr std::uint32_t kHandOverMostPaths = 4096;
inline constexpr std::uint32_t kHandOverLongestPath = 65536;

// "QERITH-PATHS 2\n", the number of paths, then each path's length and bytes; numbers are four
// bytes, the highest first. Empty when the paths do not fit the limits above.
std::string HandOverMessage(const std::vector<Text>& paths);

// Reads one message as its bytes arrive, each byte looked at once, holding no more than the
// message's paths. Refuses, as soon as it shows, anything that is not such a message within the
// limits, of complete paths (platform::IsCompletePath) without a zero byte.
class HandOverReader {
 public:
  enum class State { kReading, kDone, kRefused };

  // Reads from `data` up to the end of the message; returns how many bytes it took (fewer than
  // `size` only once the message is done or refused).
  std::size_t Read(const char* data, std::size_t size);
  State Progress() const { return state_; }
  // The message's paths, once done.
  const std::vector<Text>& Paths() const { return paths_; }

 private:
  enum class Part { kMagic, kCount, kLength, kPath };
  void Refuse();
  void EndNumber();
  void EndPath();

  State state_ = State::kReading;
  Part part_ = Part::kMagic;
  std::size_t taken_ = 0;     // bytes of the message so far
  std::size_t partSize_ = 0;  // bytes of the current magic or number so far
  std::uint32_t number_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t pathSize_ = 0;
  Text path_;
  std::vector<Text> paths_;
};

}  // namespace qerith
