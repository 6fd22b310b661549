#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tonwick::mcp::testing {

// A process of ours that tells on its standard output when it is ready;
// ended with SIGTERM and waited for when the object goes.
class ReadyProcess {
 public:
  // Starts `argv` (the program looked up on PATH) and waits up to 30 s for its first line.
  explicit ReadyProcess(const std::vector<std::string>& argv);
  ~ReadyProcess();
  ReadyProcess(const ReadyProcess&) = delete;
  ReadyProcess& operator=(const ReadyProcess&) = delete;

  // The first line it wrote, empty when it wrote none in time.
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  std::string first_line_;
};

// A private session bus: dbus-daemon listening on `folder`/bus with a
// configuration of its own that starts no service of the machine.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::filesystem::path& folder);

  bool ready() const { return !daemon_.first_line().empty(); }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  ReadyProcess daemon_;
};

// The stand-in for the systemd user manager (tests/fake_user_manager) on the
// bus at `address`, its environment holding `entries`.
class FakeUserManager {
 public:
  FakeUserManager(const std::string& address, const std::vector<std::string>& entries);

  bool ready() const { return process_.first_line() == "ready"; }

 private:
  ReadyProcess process_;
};

}  // namespace tonwick::mcp::testing
