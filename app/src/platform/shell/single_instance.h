#pragma once

// One running program per data folder. The first start takes an exclusive
// lock on "instance.lock" in the data folder (flock, released by the system
// when the process ends) and listens on the Unix stream socket
// "instance.sock" beside it; a later start that finds the lock taken sends its
// arguments over that socket and ends.
//
// The socket is always reached as "/proc/self/fd/<folder fd>/instance.sock"
// through a descriptor of the data folder, so that a data folder deeper than
// the 108 bytes of a socket address still works and the socket stays in the
// data folder (no second place to clean up or to guard).
//
// Wire format, one message per connection: the byte count of the arguments
// as 4 bytes, least significant first, then every argument followed by a NUL
// byte (arguments cannot contain NUL). The running program answers one byte
// once it has the whole message. Messages over kMaxHandOverBytes and peers of
// another user are refused without an answer. The running program takes in
// several messages side by side, each within two seconds of its connection.

#include "util/file_descriptor.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tonwick {

inline constexpr std::size_t kMaxHandOverBytes = 1024 * 1024;
inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketName = "instance.sock";

// Receives the arguments of a later start (its program path first), on the listener thread.
using SecondLaunchHandler = std::function<void(std::vector<std::string> arguments)>;

// This program is the running instance of its data folder.
class SingleInstance {
 public:
  // Stops listening, removes the socket and releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts the listener thread, which hands every later start's arguments to
  // `handler`. Later starts that arrive before this wait in the socket's queue.
  void listen(SecondLaunchHandler handler);
  // Stops the listener thread and waits for it; the lock stays taken. Later
  // starts then wait for this program to end and take its place.
  void stop_listening();

 private:
  friend struct SingleInstanceAccess;
  SingleInstance(FileDescriptor folder, FileDescriptor lock, FileDescriptor socket, FileDescriptor wake);
  void serve(std::stop_token stop, const SecondLaunchHandler& handler);

  FileDescriptor folder_;
  FileDescriptor lock_;
  FileDescriptor socket_;
  FileDescriptor wake_;  // an eventfd that interrupts the listener's waits
  std::jthread listener_;
};

// The later start's arguments reached the running instance.
struct ArgumentsHandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<SingleInstance>, ArgumentsHandedOver>;

struct InstanceClaimOptions {
  // How long a later start keeps trying to reach a running instance that holds the
  // lock but does not answer yet (it is still starting, or just ending).
  std::chrono::milliseconds patience = std::chrono::seconds(10);
};

// Creates the data folder (owner-only) when it is missing, or makes the one there
// owner-only, then becomes the running instance or hands `arguments` to the one
// that is. An error text when the folder belongs to another user, the folder, the
// lock or the socket cannot be made, the arguments are too long, or the running
// instance cannot be reached in time.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& data_folder,
                                                                const std::vector<std::string>& arguments,
                                                                const InstanceClaimOptions& options = {});

}  // namespace tonwick
