/*
 * Runs the program's side of the hand-over as one blocking exchange, where any failed write,
 * missing answer or unexpected byte means the paths were not taken.
 */
#include "app/hand_over_sender.h"

#include <string>

#include "app/hand_over_message.h"

namespace qerith {

HandOverOutcome SendHandOver(HandOverConnection& connection, const std::vector<Text>& paths,
                             HandOverConnection::Clock::time_point giveUpAt) {
  const std::string message = HandOverMessage(paths);
  if (message.empty() || !connection.Write(message)) return HandOverOutcome::kNotTaken;
  const std::optional<char> offer = connection.Read(giveUpAt);
  if (offer == kHandOverDropped) return HandOverOutcome::kDropped;
  if (offer != kHandOverOffer || !connection.Write(std::string_view(&kHandOverStillWaiting, 1))) {
    return HandOverOutcome::kNotTaken;
  }
  // No time limit here: having said it still waits, the program could run paths twice if it gave
  // up now.
  const std::optional<char> answer = connection.Read(std::nullopt);
  if (answer == kHandOverTaken) return HandOverOutcome::kTaken;
  if (answer == kHandOverDropped) return HandOverOutcome::kDropped;
  return HandOverOutcome::kNotTaken;
}

}  // namespace qerith
