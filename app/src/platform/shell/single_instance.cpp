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
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace tonwick {
namespace {

using Clock = std::chrono::steady_clock;

// How long one side waits for the other within one exchange.
constexpr std::chrono::milliseconds kExchangePatience{2000};
constexpr std::chrono::milliseconds kRetryPause{20};
constexpr char kAccepted = 'k';

std::unexpected<std::string> os_failure(std::string_view what) {
  return std::unexpected(std::string(what) + ": " + last_os_error_text());
}

// The socket's address through the folder's descriptor: short whatever the folder's path.
sockaddr_un socket_address(int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kInstanceSocketName;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

std::expected<std::string, std::string> encode_arguments(const std::vector<std::string>& arguments) {
  std::string body;
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return std::unexpected("an argument contains a NUL byte");
    body.append(argument).push_back('\0');
  }
  if (body.size() > kMaxHandOverBytes) return std::unexpected("the arguments are too long to hand over");
  std::string message(4, '\0');
  for (int i = 0; i < 4; ++i) message[i] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
  return message + body;
}

std::vector<std::string> decode_arguments(std::string_view body) {
  std::vector<std::string> arguments;
  while (!body.empty()) {
    const std::size_t end = body.find('\0');
    arguments.emplace_back(body.substr(0, end));
    body.remove_prefix(end + 1);
  }
  return arguments;
}

enum class Wait { ready, stopped, timed_out };

// Milliseconds for poll until `deadline`: -1 for none, 0 once it has passed.
int poll_timeout(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// Waits until `fd` has `events`, the wake descriptor (if any) is signalled, or the deadline passes.
Wait wait_for(int fd, short events, int wake_fd, Clock::time_point deadline) {
  for (;;) {
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) return Wait::timed_out;
    std::array<pollfd, 2> watched{{{fd, events, 0}, {wake_fd, POLLIN, 0}}};
    const int count = ::poll(watched.data(), wake_fd >= 0 ? 2 : 1, timeout);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Wait::timed_out;
    if (wake_fd >= 0 && watched[1].revents != 0) return Wait::stopped;
    if (watched[0].revents != 0) return Wait::ready;
  }
}

// Reads exactly `size` bytes; false on end of stream, error, stop or time-out.
bool read_exactly(int fd, char* out, std::size_t size, int wake_fd, Clock::time_point deadline) {
  while (size > 0) {
    if (wait_for(fd, POLLIN, wake_fd, deadline) != Wait::ready) return false;
    const ssize_t got = ::recv(fd, out, size, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool peer_is_this_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// One attempt to give `message` to the running instance and have it confirmed.
std::expected<void, std::string> hand_over(int folder_fd, const std::string& message) {
  FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) return os_failure("socket");
  const sockaddr_un address = socket_address(folder_fd);
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return os_failure("connect");
  }
  const auto deadline = Clock::now() + kExchangePatience;
  std::string_view rest = message;
  while (!rest.empty()) {
    if (wait_for(connection.get(), POLLOUT, -1, deadline) != Wait::ready) return std::unexpected("send: timed out");
    const ssize_t sent = ::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0) return os_failure("send");
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  char answer = 0;
  if (!read_exactly(connection.get(), &answer, 1, -1, deadline) || answer != kAccepted) {
    return std::unexpected("the running instance did not confirm the arguments");
  }
  return {};
}

}  // namespace

struct SingleInstanceAccess {
  // Called with the lock held: replaces a socket left by an earlier run and listens.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> become(FileDescriptor folder,
                                                                            FileDescriptor lock) {
    if (::unlinkat(folder.get(), kInstanceSocketName, 0) != 0 && errno != ENOENT) return os_failure("unlink");
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return os_failure("socket");
    const sockaddr_un address = socket_address(folder.get());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return os_failure("bind");
    }
    (void)::fchmodat(folder.get(), kInstanceSocketName, 0600, 0);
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
  stop_listening();
  ::unlinkat(folder_.get(), kInstanceSocketName, 0);
}

void SingleInstance::stop_listening() {
  if (!listener_.joinable()) return;
  listener_.request_stop();
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof(one));
  listener_.join();
}

void SingleInstance::listen(SecondLaunchHandler handler) {
  listener_ = std::jthread([this, handler = std::move(handler)](std::stop_token stop) {
    name_this_thread("second-launch");
    serve(stop, handler);
  });
}

void SingleInstance::serve(std::stop_token stop, const SecondLaunchHandler& handler) {
  while (!stop.stop_requested()) {
    if (wait_for(socket_.get(), POLLIN, wake_.get(), Clock::time_point::max()) == Wait::stopped) return;
    FileDescriptor connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid() || !peer_is_this_user(connection.get())) continue;

    const auto deadline = Clock::now() + kExchangePatience;
    std::array<unsigned char, 4> header{};
    if (!read_exactly(connection.get(), reinterpret_cast<char*>(header.data()), header.size(), wake_.get(),
                      deadline)) {
      continue;
    }
    std::size_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | header[i];
    if (size > kMaxHandOverBytes) continue;
    std::string body(size, '\0');
    if (!read_exactly(connection.get(), body.data(), size, wake_.get(), deadline)) continue;
    if (!body.empty() && body.back() != '\0') continue;
    (void)::send(connection.get(), &kAccepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    connection.close();
    handler(decode_arguments(body));
  }
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& data_folder,
                                                                const std::vector<std::string>& arguments,
                                                                const InstanceClaimOptions& options) {
  const auto message = encode_arguments(arguments);
  if (!message) return std::unexpected(message.error());
  if (auto prepared = prepare_own_private_folder(data_folder); !prepared) return std::unexpected(prepared.error());
  FileDescriptor folder(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(last_os_error_text());
  FileDescriptor lock(::openat(folder.get(), kInstanceLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return std::unexpected(last_os_error_text());

  const auto deadline = Clock::now() + options.patience;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto instance = SingleInstanceAccess::become(std::move(folder), std::move(lock));
      if (!instance) return std::unexpected(instance.error());
      return InstanceClaim(std::move(*instance));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(last_os_error_text());
    const auto handed = hand_over(folder.get(), *message);
    if (handed) return InstanceClaim(ArgumentsHandedOver{});
    if (Clock::now() >= deadline) {
      return std::unexpected("the running instance could not be reached: " + handed.error());
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace tonwick
