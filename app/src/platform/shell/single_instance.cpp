/*
 * Makes one process per data folder the running instance and turns later starts into messages to
 * it. claim_single_instance encodes the arguments, opens the folder and loops: whoever gets the
 * file lock goes on to bind and listen in SingleInstanceAccess::become, whoever does not tries
 * hand_over and, if that fails, tries the lock again. On the other side, serve runs on the
 * listener thread, polls the socket and the unfinished connections together, confirms complete
 * messages and gives their arguments to the handler. The owner's thread and the listener thread
 * meet in the eventfd and the stop token, and the lock is held from before the socket exists until
 * after it is removed.
 */
#include "platform/shell/single_instance.h"

#include "util/os_error.h"
#include "util/private_folder.h"
#include "util/thread_name.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tonwick {
namespace {

using Clock = std::chrono::steady_clock;

// How long one side waits for the other within one exchange.
constexpr std::chrono::milliseconds kExchangePatience{2000};
// Later starts whose messages the running instance takes in at the same time.
constexpr std::size_t kMaxPendingHandOvers = 32;
// Between two attempts, so that a connect that fails at once, as when the lock holder has not
// bound its socket yet, does not spin.
constexpr std::chrono::milliseconds kRetryPause{20};
constexpr char kAccepted = 'k';

std::unexpected<std::string> os_failure(std::string_view what) {
  return std::unexpected(std::string(what) + ": " + last_os_error_text());
}

// The socket's address through the folder's descriptor: short whatever the folder's path.
sockaddr_un socket_address(int folder_fd) {
  // At most 14 + 10 + 1 + 13 = 38 characters with a ten-digit descriptor, so the copy below fits.
  // The zeroed structure supplies the terminating NUL.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kInstanceSocketName;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// {"a", "bc"} becomes the five-byte body a NUL b c NUL behind the length bytes 5 0 0 0. An empty
// argument is a lone NUL, and an empty list is a length of 0 with no body.
std::expected<std::string, std::string> encode_arguments(const std::vector<std::string>& arguments) {
  std::string body;
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return std::unexpected("an argument contains a NUL byte");
    body.append(argument).push_back('\0');
  }
  if (body.size() > kMaxHandOverBytes) return std::unexpected("the arguments are too long to hand over");
  std::string message(4, '\0');
  // Least significant byte first: a body of 300 bytes (0x12c) gives 2c 01 00 00.
  for (int i = 0; i < 4; ++i) message[i] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
  return message + body;
}

// The body must be empty or end in NUL, which receive_available checks. Without a final NUL, `end`
// would be npos, `end + 1` would wrap to 0 and the loop would never get shorter.
std::vector<std::string> decode_arguments(std::string_view body) {
  std::vector<std::string> arguments;
  while (!body.empty()) {
    const std::size_t end = body.find('\0');
    arguments.emplace_back(body.substr(0, end));
    body.remove_prefix(end + 1);
  }
  return arguments;
}

// Milliseconds for poll until `deadline`, 0 once it has passed.
int poll_timeout(Clock::time_point deadline) {
  // Rounded up, because wait_for takes 0 as expired: 0.3 ms left must give 1, not 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// Waits until `fd` has `events`; false when the deadline passes first.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew in every round, so that signals interrupting poll cannot stretch the wait
    // past the deadline.
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) return false;
    pollfd watched{fd, events, 0};
    const int count = ::poll(&watched, 1, timeout);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    // poll also reports hang-ups and errors that were not asked for. They count as ready, and the
    // caller's recv or send then finds out what happened.
    if (watched.revents != 0) return true;
  }
}

// Reads exactly `size` bytes; false on end of stream, error or time-out.
bool read_exactly(int fd, char* out, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    // The socket itself is blocking; MSG_DONTWAIT keeps a readiness that turns out to be false
    // from waiting past the deadline.
    const ssize_t got = ::recv(fd, out, size, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Compares the user the kernel recorded for the peer with this process's effective user. A failed
// query counts as another user.
bool peer_is_this_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// One later start's connection while its message comes in.
struct PendingHandOver {
  FileDescriptor connection;
  Clock::time_point deadline;
  std::string received;  // the four length bytes, then the arguments
};

enum class Progress { more, complete, refused };

// The byte count that the four length bytes at the start of `received` announce.
std::size_t announced_size(std::string_view received) {
  std::size_t size = 0;
  // From the most significant byte down: 2c 01 00 00 gives 300. Without the unsigned cast, a byte
  // from 0x80 up would be sign-extended and spoil the higher bits.
  for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(received[i]);
  return size;
}

// Takes what the connection has sent so far, without waiting for more.
Progress receive_available(PendingHandOver& hand_over) {
  std::string& received = hand_over.received;
  for (;;) {
    const bool has_length = received.size() >= 4;
    // Tested as soon as the length is known, so an oversized announcement is refused before any of
    // its body is stored.
    if (has_length && announced_size(received) > kMaxHandOverBytes) return Progress::refused;
    // The goal is the four length bytes first and the whole message after that. For a five-byte
    // body the loop reads up to 4 bytes, then up to 9 in total, and never past the message's end.
    const std::size_t whole = has_length ? 4 + announced_size(received) : 4;
    if (has_length && received.size() == whole) {
      // decode_arguments relies on this final NUL. A message of length 0 is complete without one.
      return whole == 4 || received.back() == '\0' ? Progress::complete : Progress::refused;
    }
    std::array<char, 65536> buffer;
    const std::size_t wanted = std::min(buffer.size(), whole - received.size());
    const ssize_t got = ::recv(hand_over.connection.get(), buffer.data(), wanted, MSG_DONTWAIT);
    // An interrupted read may also end here: unread data makes the next poll report the connection
    // again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Progress::more;
    // Includes 0, the end of the stream: a peer that closes before its message is whole is
    // refused.
    if (got <= 0) return Progress::refused;
    received.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// The earliest deadline of the pending hand-overs, as a poll time-out.
int next_poll_timeout(const std::deque<PendingHandOver>& pending) {
  // -1 lets poll wait without limit, since without pending messages only a new connection or the
  // wake event matters.
  if (pending.empty()) return -1;
  return poll_timeout(std::ranges::min_element(pending, {}, &PendingHandOver::deadline)->deadline);
}

// Takes the next later start's connection, when it is of this user. With too many
// pending, the oldest goes: it is nearest to its deadline, and a later start
// that was dropped tries again.
void accept_hand_over(int listening, std::deque<PendingHandOver>& pending) {
  FileDescriptor connection(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection.valid() || !peer_is_this_user(connection.get())) return;
  if (pending.size() >= kMaxPendingHandOvers) pending.pop_front();
  // Everyone gets the same patience and serve keeps the order, so the front of the queue has the
  // earliest deadline.
  pending.push_back({std::move(connection), Clock::now() + kExchangePatience, {}});
}

// One attempt to give `message` to the running instance and have it confirmed.
std::expected<void, std::string> hand_over(int folder_fd, const std::string& message) {
  FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) return os_failure("socket");
  const sockaddr_un address = socket_address(folder_fd);
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return os_failure("connect");
  }
  // One deadline covers both the sending and the wait for the answer.
  const auto deadline = Clock::now() + kExchangePatience;
  std::string_view rest = message;
  while (!rest.empty()) {
    if (!wait_for(connection.get(), POLLOUT, deadline)) return std::unexpected("send: timed out");
    // With MSG_NOSIGNAL, a peer that has closed gives an error instead of a SIGPIPE that would end
    // this process. A send may take only part of `rest`; the loop goes on with what remains.
    const ssize_t sent = ::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0) return os_failure("send");
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  char answer = 0;
  // A refusal shows as a closed connection without an answer, so it ends here just as a time-out
  // does.
  if (!read_exactly(connection.get(), &answer, 1, deadline) || answer != kAccepted) {
    return std::unexpected("the running instance did not confirm the arguments");
  }
  return {};
}

}  // namespace

// The friend through which claim_single_instance reaches the private constructor of
// SingleInstance.
struct SingleInstanceAccess {
  // Called with the lock held: replaces a socket left by an earlier run and listens.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> become(FileDescriptor folder,
                                                                            FileDescriptor lock) {
    // Only the lock makes this removal right: no other holder can be using the socket. bind would
    // fail on a path that exists, and ENOENT just means there was nothing left over.
    if (::unlinkat(folder.get(), kInstanceSocketName, 0) != 0 && errno != ENOENT) return os_failure("unlink");
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return os_failure("socket");
    const sockaddr_un address = socket_address(folder.get());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return os_failure("bind");
    }
    (void)::fchmodat(folder.get(), kInstanceSocketName, 0600, 0);
    // From here on connects succeed, even before SingleInstance::listen starts the thread. Such a
    // start waits for its answer until its own deadline and then tries again.
    if (::listen(socket.get(), SOMAXCONN) != 0) return os_failure("listen");
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return os_failure("eventfd");
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(std::move(folder), std::move(lock), std::move(socket), std::move(wake)));
  }
};

SingleInstance::SingleInstance(FileDescriptor folder, FileDescriptor lock, FileDescriptor socket, FileDescriptor wake)
    : folder_(std::move(folder)), lock_(std::move(lock)), socket_(std::move(socket)), wake_(std::move(wake)) {}

SingleInstance::~SingleInstance() {
  // The thread must be gone before the members it uses are. The socket is then removed while lock_
  // is still held, as members are destroyed after this body; after the release, it could be the
  // next instance's socket.
  stop_listening();
  ::unlinkat(folder_.get(), kInstanceSocketName, 0);
}

// Does nothing when no thread runs, so the destructor can call it again after an explicit stop. It
// must not be called from the handler, which runs on the very thread that is joined here.
void SingleInstance::stop_listening() {
  if (!listener_.joinable()) return;
  listener_.request_stop();
  // Nothing reads this count back, so the eventfd stays readable and the wake-up is not lost when
  // the thread is busy in the handler rather than in poll.
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof(one));
  listener_.join();
}

void SingleInstance::listen(SecondLaunchHandler handler) {
  // The handler moves into the thread's own function object and so lives as long as the thread
  // does.
  listener_ = std::jthread([this, handler = std::move(handler)](std::stop_token stop) {
    name_this_thread("second-launch");
    serve(stop, handler);
  });
}

void SingleInstance::serve(std::stop_token stop, const SecondLaunchHandler& handler) {
  // Every later start's connection is served side by side with the others, so
  // that connections that send nothing hold only their own places, each until
  // its deadline.
  std::deque<PendingHandOver> pending;
  std::vector<pollfd> watched;
  while (!stop.stop_requested()) {
    // Rebuilt in every round: index 0 is the listening socket, 1 the wake event, and i + 2 belongs
    // to pending[i].
    watched.assign({{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}});
    for (const PendingHandOver& hand_over : pending) watched.push_back({hand_over.connection.get(), POLLIN, 0});
    const int count = ::poll(watched.data(), watched.size(), next_poll_timeout(pending));
    if (count < 0 && errno == EINTR) continue;
    // Returning closes all pending connections unanswered; their starts see a failed hand-over and
    // try again.
    if (count < 0 || watched[1].revents != 0) return;

    std::deque<PendingHandOver> still_pending;
    std::vector<std::vector<std::string>> arrived;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < pending.size(); ++i) {
      PendingHandOver& hand_over = pending[i];
      // A quiet connection counts as `more`, so that its deadline is still checked. A message that
      // completes in this round is accepted even if its deadline has just passed.
      const Progress progress = watched[i + 2].revents == 0 ? Progress::more : receive_available(hand_over);
      if (progress == Progress::complete) {
        (void)::send(hand_over.connection.get(), &kAccepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        arrived.push_back(decode_arguments(std::string_view(hand_over.received).substr(4)));
      } else if (progress == Progress::more && now < hand_over.deadline) {
        // Only these move on. Complete, refused and expired connections stay behind and are closed
        // when `pending` is replaced.
        still_pending.push_back(std::move(hand_over));
      }
    }
    pending = std::move(still_pending);
    // Called after the round's confirmations are sent, so those starts need not wait for the
    // handler. It runs on this thread, though, and a slow one delays the next round.
    for (auto& arguments : arrived) handler(std::move(arguments));
    // Last, because a new entry in `pending` before the loop above would have no match in
    // `watched`. One connection is taken per round; others keep the socket readable.
    if (watched[0].revents != 0) accept_hand_over(socket_.get(), pending);
  }
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& data_folder,
                                                                const std::vector<std::string>& arguments,
                                                                const InstanceClaimOptions& options) {
  // Done before the lock is tried, so arguments that cannot be encoded fail even a start that
  // would have become the running instance.
  const auto message = encode_arguments(arguments);
  if (!message) return std::unexpected(message.error());
  if (auto prepared = prepare_own_private_folder(data_folder); !prepared) return std::unexpected(prepared.error());
  FileDescriptor folder(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(last_os_error_text());
  // The lock file is not removed at the end, unlike the socket: starts that locked different files
  // under the same name would not exclude each other.
  FileDescriptor lock(::openat(folder.get(), kInstanceLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return std::unexpected(last_os_error_text());

  const auto deadline = Clock::now() + options.patience;
  for (;;) {
    // Tried first in each round, so that a waiting start takes over once the holder has ended.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto instance = SingleInstanceAccess::become(std::move(folder), std::move(lock));
      if (!instance) return std::unexpected(instance.error());
      return InstanceClaim(std::move(*instance));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(last_os_error_text());
    const auto handed = hand_over(folder.get(), *message);
    if (handed) return InstanceClaim(ArgumentsHandedOver{});
    // Checked after the attempt, so even a patience of 0 gives one try. An attempt begun at 9.9 of
    // 10 seconds can still use its own two seconds.
    if (Clock::now() >= deadline) {
      return std::unexpected("the running instance could not be reached: " + handed.error());
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace tonwick
