// The hand-over between the programs of one user, the same on every system: the message and its
// reading, the sending program's decisions, and the window's batch with its answers, its times
// and its programs that give up.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/hand_over_batch.h"
#include "app/hand_over_message.h"
#include "app/hand_over_sender.h"
#include "platform/paths.h"

namespace qerith {
namespace {

using namespace std::chrono_literals;

// A complete path on this system.
Text Complete(const std::string& tail) { return (platform::IsCompletePath("/") ? "/" : "C:\\") + tail; }

// Reads `bytes` in pieces of `piece` bytes; the reader's state at the end, and how much it took.
HandOverReader::State ReadInPieces(HandOverReader& reader, const std::string& bytes, std::size_t piece,
                                   std::size_t* taken = nullptr) {
  std::size_t at = 0;
  while (at < bytes.size() && reader.Progress() == HandOverReader::State::kReading) {
    at += reader.Read(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  if (taken != nullptr) *taken = at;
  return reader.Progress();
}

std::string Number(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

TEST(HandOverMessage, IsReadWholeHoweverItIsCut) {
  const std::vector<Text> paths = {Complete("a b.txt"), Complete("\xE4\xB8\xAD.txt"), Complete("x")};
  const std::string message = HandOverMessage(paths);
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, message.size()}) {
    HandOverReader reader;
    std::size_t taken = 0;
    EXPECT_EQ(ReadInPieces(reader, message + "rest", piece, &taken), HandOverReader::State::kDone) << piece;
    EXPECT_EQ(taken, message.size()) << "read past its end, in pieces of " << piece;
    EXPECT_EQ(reader.Paths(), paths);
  }
  // Every shorter piece asks for more.
  for (std::size_t n = 0; n < message.size(); ++n) {
    HandOverReader reader;
    EXPECT_EQ(ReadInPieces(reader, message.substr(0, n), n + 1), HandOverReader::State::kReading) << n;
  }
  // What does not fit the limits is not made.
  EXPECT_EQ(HandOverMessage({}), "");
  EXPECT_EQ(HandOverMessage({Complete(std::string(kHandOverLongestPath, 'x'))}), "");
  EXPECT_EQ(HandOverMessage(std::vector<Text>(kHandOverMostPaths + 1, Complete("x"))), "");
}

TEST(HandOverMessage, AnythingElseIsRefusedAsSoonAsItShows) {
  const std::string head = "QERITH-PATHS 2\n";
  struct Row {
    const char* what;
    std::string bytes;
  };
  const Row rows[] = {
      {"another protocol", "GET / HTTP/1.0\r\n\r\n"},
      {"the version before, whose programs expect other answers",
       "QERITH-PATHS 1\n" + Number(1) + Number(2) + Complete("x").substr(0, 2)},
      {"no paths", head + Number(0)},
      {"too many paths", head + Number(kHandOverMostPaths + 1)},
      {"an empty path", head + Number(1) + Number(0)},
      {"a path too long", head + Number(1) + Number(kHandOverLongestPath + 1)},
      {"a relative path", HandOverMessage({Complete("x")}).substr(0, head.size() + 8) + "relative/p"},
      {"a zero byte", head + Number(1) + Number(4) + Complete("a").substr(0, 1) + std::string("\0bc", 3)},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : {std::size_t{1}, row.bytes.size()}) {
      HandOverReader reader;
      EXPECT_EQ(ReadInPieces(reader, row.bytes, piece), HandOverReader::State::kRefused) << row.what;
      EXPECT_TRUE(reader.Paths().empty());
    }
  }
  // Paths that name a place only with the current folder's (or drive's) help.
  for (const char* relative : {"a.txt", "./a.txt", "..\\a.txt", "\\a.txt", "C:a.txt"}) {
    HandOverReader reader;
    const std::string bytes =
        head + Number(1) + Number(static_cast<std::uint32_t>(std::string(relative).size())) + relative;
    EXPECT_EQ(ReadInPieces(reader, bytes, bytes.size()), HandOverReader::State::kRefused) << relative;
  }
}

// A message that claims more than a window takes is refused once the limit is read, whatever
// follows: a window holds no more of it, and reads it once.
TEST(HandOverMessage, AHugeMessageIsRefusedAtTheLimit) {
  // Every path as long as a path may be, as many as may be: far over the message's limit.
  const std::string head = "QERITH-PATHS 2\n" + Number(kHandOverMostPaths);
  const std::string one =
      Number(kHandOverLongestPath) + Complete(std::string(kHandOverLongestPath - Complete("").size(), 'x'));
  std::string huge = head;
  while (huge.size() < 3 * kHandOverMostBytes) huge += one;
  for (std::size_t piece : {std::size_t{1} << 12, huge.size()}) {
    HandOverReader reader;
    std::size_t taken = 0;
    EXPECT_EQ(ReadInPieces(reader, huge, piece, &taken), HandOverReader::State::kRefused);
    EXPECT_LE(taken, kHandOverMostBytes);
    EXPECT_TRUE(reader.Paths().empty());
  }
  // Up to the limit, a message of many short paths is read, byte by byte too.
  std::vector<Text> many(kHandOverMostPaths, Complete("many"));
  const std::string message = HandOverMessage(many);
  ASSERT_FALSE(message.empty());
  HandOverReader reader;
  EXPECT_EQ(ReadInPieces(reader, message, 1), HandOverReader::State::kDone);
  EXPECT_EQ(reader.Paths().size(), many.size());
}

// The sending program's end, answering as a test tells it and writing down what it was asked.
class ScriptedConnection final : public HandOverConnection {
 public:
  // The window's bytes in order; nullopt: the wait ends without one (time up, or the end gone).
  std::deque<std::optional<char>> replies;
  bool writable = true;
  std::string written;
  std::vector<bool> readsWithLimit;

  bool Write(std::string_view bytes) override {
    if (!writable) return false;
    written += bytes;
    return true;
  }
  std::optional<char> Read(std::optional<Clock::time_point> until) override {
    readsWithLimit.push_back(until.has_value());
    if (replies.empty()) return std::nullopt;
    const std::optional<char> reply = replies.front();
    replies.pop_front();
    return reply;
  }
};

TEST(SendHandOver, AnswersTheOfferOnlyInTimeAndThenWaitsForTheWindowsWord) {
  const std::vector<Text> paths = {Complete("a.txt")};
  const std::string message = HandOverMessage(paths);
  struct Row {
    const char* what;
    std::deque<std::optional<char>> replies;
    HandOverOutcome outcome;
    bool stillWaiting;  // whether it told the window that it still waits
  };
  const Row rows[] = {
      {"taken", {'O', 'K'}, HandOverOutcome::kTaken, true},
      {"dropped after the offer", {'O', 'D'}, HandOverOutcome::kDropped, true},
      {"dropped before any offer", {'D'}, HandOverOutcome::kDropped, false},
      {"no offer in time: it gives up", {std::nullopt}, HandOverOutcome::kNotTaken, false},
      {"the window went after the offer", {'O', std::nullopt}, HandOverOutcome::kNotTaken, true},
      {"the previous version's answer", {'K'}, HandOverOutcome::kNotTaken, false},
      {"something else after the offer", {'O', 'x'}, HandOverOutcome::kNotTaken, true},
  };
  for (const Row& row : rows) {
    ScriptedConnection connection;
    connection.replies = row.replies;
    EXPECT_EQ(SendHandOver(connection, paths, HandOverConnection::Clock::now() + 1s), row.outcome) << row.what;
    EXPECT_EQ(connection.written, row.stillWaiting ? message + kHandOverStillWaiting : message) << row.what;
    // The offer is waited for until the program gives up; once it said that it waits, the
    // answer as long as the connection lasts.
    ASSERT_FALSE(connection.readsWithLimit.empty());
    EXPECT_TRUE(connection.readsWithLimit[0]) << row.what;
    if (row.stillWaiting) {
      EXPECT_EQ(connection.readsWithLimit, (std::vector<bool>{true, false})) << row.what;
    }
  }
  ScriptedConnection broken;
  broken.writable = false;
  EXPECT_EQ(SendHandOver(broken, paths, HandOverConnection::Clock::now() + 1s), HandOverOutcome::kNotTaken);
  EXPECT_TRUE(broken.readsWithLimit.empty());
}

// A channel that carries nothing: it writes down what the batch does, in order, and when the
// batch asked to be woken.
class RecordingLink final : public HandOverLink {
 public:
  explicit RecordingLink(const HandOverBatch::Clock::time_point& now) : now_(now) {}
  void Answer(HandOverPeer peer, char answer) override { log.push_back(std::string(1, answer) + std::to_string(peer)); }
  void End(HandOverPeer peer) override { log.push_back("end" + std::to_string(peer)); }
  void WakeIn(int ms) override {
    if (ms < 0) {
      wakeAt.reset();
    } else {
      wakeAt = now_ + std::chrono::milliseconds(ms);
    }
  }
  void Arriving() override { log.push_back("arriving"); }

  std::vector<std::string> log;
  std::optional<HandOverBatch::Clock::time_point> wakeAt;

 private:
  const HandOverBatch::Clock::time_point& now_;
};

class HandOverBatchTest : public ::testing::Test {
 protected:
  void Listen(bool take = true) {
    batch_.Listen([this, take](std::vector<Text> paths) {
      std::string job = "job";
      for (const Text& path : paths) job += " " + path;
      link_.log.push_back(job);
      return take;
    });
  }
  // The program at `peer` connects and sends its paths.
  void Send(HandOverPeer peer, std::vector<Text> paths) {
    batch_.Opened(peer);
    const std::string message = HandOverMessage(paths);
    batch_.Received(peer, message.data(), message.size());
  }
  void Reply(HandOverPeer peer, char answer = kHandOverStillWaiting) { batch_.Received(peer, &answer, 1); }
  // Time passes; the batch is woken when it asked to be.
  void Pass(std::chrono::milliseconds time) {
    const auto end = now_ + time;
    while (link_.wakeAt && *link_.wakeAt <= end) {
      now_ = std::max(now_, *link_.wakeAt);
      link_.wakeAt.reset();
      batch_.Tick();
    }
    now_ = end;
  }
  std::vector<std::string> TakeLog() { return std::exchange(link_.log, {}); }

  HandOverBatch::Clock::time_point now_{};
  RecordingLink link_{now_};
  HandOverBatch batch_{link_, [this] { return now_; }};
};

TEST_F(HandOverBatchTest, PathsThatComeTogetherAreOneJobConfirmedOnlyOnceTaken) {
  batch_.KeepOwn({"own"});
  Listen();
  Send(1, {Complete("a")});
  Pass(200ms);
  Send(2, {Complete("b"), Complete("c")});
  EXPECT_EQ(batch_.WaitingPaths(), 4u);
  Pass(299ms);
  EXPECT_TRUE(TakeLog().empty());  // each arrival gives the next one its time
  Pass(1ms);
  // Asked whether they still wait; the job only once both said so.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O1", "O2"}));
  Reply(2);
  EXPECT_TRUE(TakeLog().empty());
  Reply(1);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"arriving",
                                                 "job own " + Complete("a") + " " + Complete("b") + " " + Complete("c"),
                                                 "K1", "end1", "K2", "end2"}));
  EXPECT_EQ(batch_.WaitingPaths(), 0u);
  // A later one is a job of its own.
  Send(3, {Complete("d")});
  Pass(300ms);
  Reply(3);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O3", "arriving", "job " + Complete("d"), "K3", "end3"}));
}

TEST_F(HandOverBatchTest, ASteadyTrickleIsCutAtTheMostTime) {
  Listen();
  HandOverPeer peer = 0;
  for (int n = 0; n < 10; ++n) {
    Send(++peer, {Complete(std::to_string(n))});
    Pass(250ms);
    const auto log = TakeLog();
    if (!log.empty()) {
      // Offered at two seconds after the first arrival, with every one that came before.
      EXPECT_EQ(n, 7);
      EXPECT_EQ(log.size(), 8u);
      EXPECT_EQ(log.front(), "O1");
      EXPECT_EQ(log.back(), "O8");
      break;
    }
  }
  EXPECT_EQ(peer, 8u);
}

// A program that gave up (its window stopped answering, and it became a window itself) has
// closed its end: the window that wakes drops its paths, whenever it learns of it.
TEST_F(HandOverBatchTest, AProgramThatGaveUpHasItsPathsDropped) {
  Listen();
  // Gone before the offer: the message and the end come together as the window wakes.
  Send(1, {Complete("a")});
  batch_.Closed(1);
  Pass(2s);
  EXPECT_TRUE(TakeLog().empty());
  // Gone after the offer, before it answered.
  Send(2, {Complete("b")});
  Send(3, {Complete("c")});
  Pass(300ms);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O2", "O3"}));
  batch_.Closed(2);
  Reply(3);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"arriving", "job " + Complete("c"), "K3", "end3"}));
  // No answer in time (the program is stuck): its connection ends, and nothing is taken.
  Send(4, {Complete("d")});
  Pass(300ms);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"O4"});
  Pass(HandOverBatch::kAnswerTime);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"end4"});
  Reply(4);  // too late: that connection is over
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(HandOverBatchTest, ConnectionsThatBreakTheExchangeEnd) {
  Listen();
  const std::string message = HandOverMessage({Complete("a")});
  struct Row {
    const char* what;
    std::string bytes;
  };
  const Row rows[] = {
      {"not a message", "GET /"},
      {"a second message", message + message},
      {"an answer before the offer", message + kHandOverStillWaiting},
  };
  HandOverPeer peer = 0;
  for (const Row& row : rows) {
    batch_.Opened(++peer);
    batch_.Received(peer, row.bytes.data(), row.bytes.size());
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"end" + std::to_string(peer)}) << row.what;
  }
  // A message that does not come in time.
  batch_.Opened(++peer);
  batch_.Received(peer, message.data(), 5);
  Pass(HandOverBatch::kMessageTime);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"end" + std::to_string(peer)});
  // Two answers to one offer.
  Send(++peer, {Complete("b")});
  Pass(300ms);
  const char twice[] = {kHandOverStillWaiting, kHandOverStillWaiting};
  batch_.Received(peer, twice, 2);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O" + std::to_string(peer), "end" + std::to_string(peer)}));
  EXPECT_EQ(batch_.WaitingPaths(), 0u);
}

TEST_F(HandOverBatchTest, PathsThatNoJobTookAreNotConfirmed) {
  Listen(false);
  Send(1, {Complete("a")});
  Pass(300ms);
  Reply(1);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O1", "arriving", "job " + Complete("a"), "end1"}));
}

TEST_F(HandOverBatchTest, BeforeTheWindowListensEverythingWaitsForIt) {
  batch_.KeepOwn({"own"});
  Send(1, {Complete("a")});
  Pass(5s);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(batch_.WaitingPaths(), 2u);
  Listen();
  Pass(299ms);
  EXPECT_TRUE(TakeLog().empty());
  Pass(1ms);
  Reply(1);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O1", "arriving", "job own " + Complete("a"), "K1", "end1"}));
  // The window's own paths alone do not bring it back.
  batch_.KeepOwn({"more"});
  Pass(300ms);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"job more"});
}

// While the window's user is asked about what waits, nothing is offered or taken: programs that
// said they still wait, wait for the answer.
TEST_F(HandOverBatchTest, WhileTheUserIsAskedNothingIsTaken) {
  Listen();
  Send(1, {Complete("a")});
  Send(2, {Complete("b")});
  Pass(300ms);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O1", "O2"}));
  Reply(1);
  Send(3, {Complete("c")});
  EXPECT_EQ(batch_.HoldWaiting(), 3u);
  Reply(2);
  Pass(5s);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(batch_.WaitingPaths(), 3u);
  // Kept: the round ends with its job, and what came after is offered at once.
  batch_.DeliverWaiting();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"arriving", "job " + Complete("a") + " " + Complete("b"), "K1", "end1",
                                                 "K2", "end2", "O3"}));
}

// Closing the window: the user drops what waits (its programs are told so), or keeps it and
// it is offered at once; a window that simply goes tells nobody anything.
TEST_F(HandOverBatchTest, WhatWaitsIsDroppedOnlyByTheUsersChoice) {
  batch_.KeepOwn({"own"});
  Listen();
  Send(1, {Complete("a")});
  batch_.Opened(2);  // its message is still coming
  EXPECT_EQ(batch_.WaitingPaths(), 2u);
  batch_.DeliverWaiting();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"O1"});
  Reply(1);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"arriving", "job own " + Complete("a"), "K1", "end1"}));

  Send(3, {Complete("b")});
  Send(4, {Complete("c")});
  Pass(300ms);
  Reply(4);
  Send(5, {Complete("d")});
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"O3", "O4"}));
  EXPECT_EQ(batch_.WaitingPaths(), 3u);
  batch_.DropWaiting();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"end2", "D3", "end3", "D4", "end4", "D5", "end5"}));
  EXPECT_EQ(batch_.WaitingPaths(), 0u);

  Send(6, {Complete("e")});
  batch_.KeepOwn({"own"});
  batch_.Listen(nullptr);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"end6"});
  EXPECT_EQ(batch_.WaitingPaths(), 0u);
  EXPECT_FALSE(link_.wakeAt);
}

}  // namespace
}  // namespace qerith
