#pragma once
// The sending program's side of a hand-over, whatever carries it.
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "app/instance_channel.h"
#include "text/text.h"

namespace qerith {

// The sending program's end of a connection to a window.
class HandOverConnection {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~HandOverConnection() = default;
  // Writes all of `bytes`; false when the connection failed.
  [[nodiscard]] virtual bool Write(std::string_view bytes) = 0;
  // The window's next byte; nullopt when the connection ended, or once `until` has passed
  // (without `until`, as long as the connection lasts).
  [[nodiscard]] virtual std::optional<char> Read(std::optional<Clock::time_point> until) = 0;
};

// Hands `paths` over through `connection` (app/hand_over_message.h): kTaken or kDropped as the
// window answers; kNotTaken when the window does not offer to take them before `giveUpAt`,
// ends the connection first or says anything else, and the caller then closes the connection
// before it makes a window of its own. Once it has told the window that it still waits, it
// waits for the answer as long as the connection lasts, since the window may take the paths
// from then on.
HandOverOutcome SendHandOver(HandOverConnection& connection, const std::vector<Text>& paths,
                             HandOverConnection::Clock::time_point giveUpAt);

}  // namespace qerith
