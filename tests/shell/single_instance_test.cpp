/*
 * Exercises the claim on a data folder, which makes the caller the running instance, hands its
 * arguments to the one already running, or fails with an error text. Arguments travel over a Unix
 * socket in that folder and reach the handler given to listen, where Received collects them for
 * the test thread to wait on. Several tests bypass the claim and write the wire format by hand: a
 * four-byte length, then the arguments, each ended by a NUL. After a refused or silent connection,
 * a regular hand-over shows that the instance still serves. Tests that need a second user run
 * fully only as root.
 */
#include "platform/shell/single_instance.h"

#include "test_support/param_names.h"
#include "test_support/temp_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

// The argument lists handed to a running instance, as its listener thread delivers them.
class Received {
 public:
  SecondLaunchHandler handler() {
    return [this](std::vector<std::string> arguments) {
      // Runs on the listener thread while the test thread reads, so the list is touched only under
      // the mutex.
      std::lock_guard lock(mutex_);
      lists_.push_back(std::move(arguments));
      changed_.notify_all();
    };
  }

  // Waits for the `count`th list.
  std::vector<std::vector<std::string>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate also covers lists that arrived before the wait began. After 30 seconds the
    // method returns what is there, so a missing list fails the caller's comparison instead of
    // hanging the test.
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return lists_.size() >= count; });
    return lists_;
  }

  std::vector<std::vector<std::string>> so_far() {
    std::lock_guard lock(mutex_);
    return lists_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> lists_;
};

// Moves the instance out of the claim and returns null for an error or a hand-over, so callers
// assert on the result before using it. The role lasts as long as the returned pointer is held.
std::unique_ptr<SingleInstance> take_instance(std::expected<InstanceClaim, std::string> claim) {
  EXPECT_TRUE(claim) << claim.error();
  if (!claim || !std::holds_alternative<std::unique_ptr<SingleInstance>>(*claim)) return nullptr;
  return std::move(std::get<std::unique_ptr<SingleInstance>>(*claim));
}

bool handed_over(const std::expected<InstanceClaim, std::string>& claim) {
  return claim && std::holds_alternative<ArgumentsHandedOver>(*claim);
}

// A socket connected to the running instance of `data`, for speaking the wire format by hand.
FileDescriptor connect_to(const fs::path& data) {
  FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (data / kInstanceSocketName).string();
  // The address was zero-initialised, which supplies the NUL after the copied path.
  std::memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
      << std::strerror(errno);
  return connection;
}

// Puts the lowest byte first, whatever the machine's byte order: 300 is 0x012c and becomes 2c 01
// 00 00.
std::string length_prefix(std::uint32_t size) {
  std::string prefix(4, '\0');
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return prefix;
}

// Sends `bytes`, then reads until the instance closes: what it answered (nothing for a refusal).
// A refusal may close the connection before everything is sent; that is no failure here.
std::string exchange(int connection, const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // A stream socket may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a
    // closed peer into an error return; otherwise SIGPIPE would end the test process.
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(connection, SHUT_WR);
  // Only the writing half is closed at this point. The instance sees the end of the message, and
  // its answer can still be read.
  std::string answer;
  char c = 0;
  while (::recv(connection, &c, 1, 0) == 1) answer.push_back(c);
  return answer;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // The folder is not created here, so a claim has to make it unless the test does so first. Being
  // one level below the temporary folder, it also has a parent whose permissions can be checked.
  fs::path data() const { return base_.path() / "Tonwick"; }
  const fs::path& base() const { return base_.path(); }

 private:
  TempFolder base_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheRunningInstance) {
  auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  Received received;
  running->listen(received.handler());

  // Awkward lists that must arrive unchanged: an empty argument, text outside ASCII, an argument
  // whose length does not fit in one byte, and a list with no arguments, which must stay distinct
  // from a list holding one empty argument.
  const std::vector<std::vector<std::string>> launches = {
      {"/opt/Tonwick", "--mcp-launch"},
      {"/opt/Tonwick", "", "발표 연습", std::string(300, 'x')},
      {},
  };
  for (const auto& arguments : launches) EXPECT_TRUE(handed_over(claim_single_instance(data(), arguments)));
  // The claims ran one after the other, so the order of arrival must match too.
  EXPECT_EQ(received.wait_for(launches.size()), launches);
}

TEST_F(SingleInstanceTest, ArgumentsSentBeforeTheInstanceListensWaitForIt) {
  auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  std::expected<InstanceClaim, std::string> later = std::unexpected("not yet");
  // The claim needs its own thread because it may wait until the instance listens, and listen is
  // called below on this thread.
  std::jthread second([&] { later = claim_single_instance(data(), {"/opt/Tonwick", "early"}); });
  Received received;
  running->listen(received.handler());
  // The result is written by the other thread and may be read only after this join.
  second.join();
  EXPECT_TRUE(handed_over(later));
  EXPECT_EQ(received.wait_for(1), (std::vector<std::vector<std::string>>{{"/opt/Tonwick", "early"}}));
}

TEST_F(SingleInstanceTest, MakesThePrivateFolderAndLeavesNoSocketBehind) {
  const fs::path deep = base() / "missing" / "parents" / "Tonwick";
  {
    auto running = take_instance(claim_single_instance(deep, {"/opt/Tonwick"}));
    ASSERT_TRUE(running);
    // The topmost created folder is checked as well as the deepest, since a parent left open to
    // others would weaken the private one.
    for (const fs::path& folder : {base() / "missing", deep}) {
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    EXPECT_EQ(fs::status(deep / kInstanceLockName).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(deep / kInstanceSocketName).type(), fs::file_type::socket);
  }
  // The end of the scope destroyed the instance, which has to remove its socket file.
  EXPECT_FALSE(fs::exists(deep / kInstanceSocketName));
  // The lock went with the instance: the next start runs.
  EXPECT_TRUE(take_instance(claim_single_instance(deep, {"/opt/Tonwick"})));
}

TEST_F(SingleInstanceTest, AnExistingDataFolderIsMadePrivateOrRefusedWhenAnotherUsers) {
  const fs::perms shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(base(), shared);
  fs::create_directories(data());
  // The folder starts open to everyone and must end as owner-only, while its parent has to keep
  // its mode of 0755.
  fs::permissions(data(), fs::perms::all);
  {
    auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
    ASSERT_TRUE(running);
    EXPECT_EQ(fs::status(data()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(base()).permissions(), shared) << "the parent is not the program's";
  }
  // The checks above need no special rights and have already run, so a skip here gives up only the
  // ownership part.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user; CI runs as root";
  constexpr uid_t kNobody = 65534;
  // The first instance is gone by now, so the claim below meets the owner check and not a running
  // instance.
  ASSERT_EQ(::chown(data().c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(claim_single_instance(data(), {"/opt/Tonwick"}),
            std::unexpected("the folder belongs to another user (uid 65534): " + data().string()));

  // A link of another user to a folder of ours: whoever owns the link decides where it leads.
  const fs::path ours = base() / "ours";
  fs::create_directory(ours);
  const fs::path linked = base() / "linked";
  fs::create_directory_symlink(ours, linked);
  // lchown changes the link itself, where chown would follow it and change the target. The folder
  // behind the link stays ours, so the refusal can only come from the link's owner.
  ASSERT_EQ(::lchown(linked.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(claim_single_instance(linked, {"/opt/Tonwick"}),
            std::unexpected("the folder belongs to another user (uid 65534): " + linked.string()));
  // Once the link belongs to root again, the same path is accepted, which shows that links as such
  // are allowed.
  ASSERT_EQ(::lchown(linked.c_str(), 0, 0), 0);
  EXPECT_TRUE(take_instance(claim_single_instance(linked, {"/opt/Tonwick"})));
}

TEST_F(SingleInstanceTest, ConnectionsThatSayNothingDoNotKeepALaterStartOut) {
  auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  Received received;
  running->listen(received.handler());
  // More than the instance takes in at once, some of them stopping inside the length.
  std::vector<FileDescriptor> silent;
  // The connections stay open in the vector until the test ends. Even ones send nothing, and odd
  // ones send one of the four length bytes, so the instance cannot know how much would follow.
  for (int i = 0; i < 40; ++i) {
    silent.push_back(connect_to(data()));
    if (i % 2 == 1) {
      ASSERT_EQ(::send(silent.back().get(), "\x05", 1, MSG_NOSIGNAL), 1);
    }
  }
  EXPECT_TRUE(handed_over(claim_single_instance(data(), {"/opt/Tonwick", "after the silent ones"})));
  EXPECT_EQ(received.wait_for(1), (std::vector<std::vector<std::string>>{{"/opt/Tonwick", "after the silent ones"}}));
}

TEST_F(SingleInstanceTest, ADataFolderBeyondTheSocketAddressLimitWorks) {
  // Each added name brings 26 characters with its separator, until the path is longer than 200. On
  // Linux sun_path holds 108 bytes, so the socket's full path cannot be used directly as its
  // address.
  fs::path deep = data();
  while (deep.string().size() <= 200) deep /= "a-rather-long-folder-name";
  auto running = take_instance(claim_single_instance(deep, {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  Received received;
  running->listen(received.handler());
  EXPECT_TRUE(handed_over(claim_single_instance(deep, {"/opt/Tonwick", "deep"})));
  EXPECT_EQ(received.wait_for(1), (std::vector<std::vector<std::string>>{{"/opt/Tonwick", "deep"}}));
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedRunIsReplaced) {
  fs::create_directories(data());
  {
    // Binding creates the socket file, and closing the descriptor does not remove it. That leaves
    // what a crashed run leaves: a file with nobody behind it.
    FileDescriptor stale(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (data() / kInstanceSocketName).string();
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  }
  ASSERT_EQ(fs::status(data() / kInstanceSocketName).type(), fs::file_type::socket);

  auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  Received received;
  running->listen(received.handler());
  EXPECT_TRUE(handed_over(claim_single_instance(data(), {"/opt/Tonwick", "after"})));
  EXPECT_EQ(received.wait_for(1), (std::vector<std::vector<std::string>>{{"/opt/Tonwick", "after"}}));
}

// The bytes are a std::string because the messages contain NULs, which a plain C string would cut
// short.
struct RefusedMessage {
  const char* name;
  std::string bytes;
};

class RefusedMessageTest : public SingleInstanceTest, public ::testing::WithParamInterface<RefusedMessage> {};

TEST_P(RefusedMessageTest, IsClosedWithoutAnswerAndTheInstanceListensOn) {
  auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  Received received;
  running->listen(received.handler());

  FileDescriptor connection = connect_to(data());
  // An empty answer means the connection was closed without a reply.
  EXPECT_EQ(exchange(connection.get(), GetParam().bytes), "");
  EXPECT_TRUE(handed_over(claim_single_instance(data(), {"/opt/Tonwick", "next"})));
  EXPECT_EQ(received.wait_for(1), (std::vector<std::vector<std::string>>{{"/opt/Tonwick", "next"}}));
}

// The first two cases announce too much and send little or nothing after it, so the length itself
// must be judged, not the body. Next come 10 bytes announced with 4 sent, then a body of the right
// size whose argument is not terminated, and last 2 of the 4 length bytes. The explicit sizes 4
// and 2 keep the NULs that the literals would otherwise lose.
INSTANTIATE_TEST_SUITE_P(
    Messages, RefusedMessageTest,
    ::testing::Values(RefusedMessage{"one byte over the limit", length_prefix(kMaxHandOverBytes + 1)},
                    RefusedMessage{"largest length", length_prefix(0xffffffff) + "x"},
                    RefusedMessage{"shorter than announced", length_prefix(10) + std::string("abc\0", 4)},
                    RefusedMessage{"last argument without its NUL", length_prefix(3) + "abc"},
                    RefusedMessage{"cut inside the length", std::string("\x05\x00", 2)}),
    [](const ::testing::TestParamInfo<RefusedMessage>& info) { return words_name(info.param.name, 6); });

TEST_F(SingleInstanceTest, AMessageAtTheLimitIsTaken) {
  auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  Received received;
  running->listen(received.handler());
  // The limit includes the NUL after the argument, so kMaxHandOverBytes - 1 characters fill it
  // exactly.
  const std::vector<std::string> largest = {std::string(kMaxHandOverBytes - 1, 'a')};
  EXPECT_TRUE(handed_over(claim_single_instance(data(), largest)));
  EXPECT_EQ(received.wait_for(1), std::vector<std::vector<std::string>>{largest});

  // One more character makes the message one byte too long. The later start reports this as its
  // own error instead of a hand-over.
  const std::vector<std::string> too_long = {std::string(kMaxHandOverBytes, 'a')};
  const auto refused = claim_single_instance(data(), too_long);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the arguments are too long to hand over");
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to speak as another user; CI runs as root";
  }
  auto running = take_instance(claim_single_instance(data(), {"/opt/Tonwick"}));
  ASSERT_TRUE(running);
  Received received;
  running->listen(received.handler());
  // Let the other user reach the socket: only the check of the peer stands in the way.
  fs::permissions(base(), fs::perms::all);
  fs::permissions(data(), fs::perms::all);
  // Connecting needs search permission on both folders and write permission on the socket, so all
  // three are opened.
  fs::permissions(data() / kInstanceSocketName, fs::perms::all);

  // The starting text tells a refusal from an exchange that did not take place: only a finished
  // exchange can leave the answer empty.
  std::string answer = "not connected";
  std::jthread other_user([&] {
    // Only this thread takes the other user's identity (the raw system call is per thread).
    constexpr uid_t kNobody = 65534;
    // The -1 arguments leave the real and saved ids as they are, so the thread can take root back
    // afterwards.
    ASSERT_EQ(::syscall(SYS_setresuid, -1, kNobody, -1), 0);
    FileDescriptor connection = connect_to(data());
    // The message is well formed, two bytes holding "x" and its NUL, so its format gives no reason
    // for a refusal.
    answer = exchange(connection.get(), length_prefix(2) + std::string("x\0", 2));
    ASSERT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
  });
  other_user.join();
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(handed_over(claim_single_instance(data(), {"/opt/Tonwick", "mine"})));
  // The exact match also shows that the other user's "x" was not delivered.
  EXPECT_EQ(received.wait_for(1), (std::vector<std::vector<std::string>>{{"/opt/Tonwick", "mine"}}));
}

}  // namespace
}  // namespace tonwick
