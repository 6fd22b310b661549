/*
 * Checks a channel that carries a single value from a sender to a receiver, and the two ways in
 * which waiting can fail.
 */
#include "util/one_shot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

TEST(OneShotTest, DeliversTheFirstValueSentFromAnotherThread) {
  auto [sender, receiver] = OneShot<std::string>::make();
  std::jthread worker([sender = std::move(sender)]() mutable {
    sender.send("started");
    sender.send("ignored");
  });
  EXPECT_EQ(receiver.wait_for(10s), "started");
}

TEST(OneShotTest, TellsATimeOutFromASenderThatWentAway) {
  auto [sender, receiver] = OneShot<int>::make();
  // The sender is still alive, so this is a time-out, and the receiver can be waited on again.
  EXPECT_EQ(receiver.wait_for(1ms).error(), ReceiveError::timed_out);
  // The thread owns the sender; once it is joined, the sender has been destroyed.
  std::jthread([sender = std::move(sender)] {}).join();
  EXPECT_EQ(receiver.wait_for(10s).error(), ReceiveError::closed);
  EXPECT_EQ(receive_error_text(ReceiveError::timed_out), "timed out waiting on channel");
  EXPECT_EQ(receive_error_text(ReceiveError::closed), "channel is empty and sending half is closed");
}

}  // namespace
}  // namespace tonwick
