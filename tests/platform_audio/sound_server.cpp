/*
 * Connects tests to the sound server and manages extra sinks on it. Server changes go through the
 * pactl command line tool, whose output or failure comes back as a string. The fixture's SetUp
 * opens the host and decides whether a test runs, skips or fails, and a temporary sink keeps the
 * module id from loading so that it can unload the same module later.
 */
#include "sound_server.h"

#include "platform/audio/pulse_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tonwick::testing_support {

AudioDevice monitor_of(const AudioDevice& sink) {
  return {sink.id + ".monitor", "Monitor of " + sink.name, DeviceDirection::input};
}

std::expected<std::string, std::string> pactl(const std::string& arguments) {
  // Error output is merged in, so that a failure can quote what pactl said.
  const std::string command = "pactl " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::unexpected("cannot run " + command);
  std::string output;
  std::array<char, 256> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  const int status = pclose(pipe);
  if (!output.empty() && output.back() == '\n') output.pop_back();
  // The exit code is meaningful only if pclose worked and the process ended normally, hence this
  // order.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(command + ": " + output);
  }
  return output;
}

void SoundServerTest::SetUp() {
  host = make_pulse_host();
  auto sinks = host->devices(DeviceDirection::output);
  std::string missing;
  if (!sinks) {
    missing = "no sound server reachable (" + sinks.error().message + ")";
  } else if (std::ranges::find(*sinks, kSpeakers.id, &AudioDevice::id) == sinks->end()) {
    missing = "the sound server is not the test daemon of scripts/pulse-daemon";
  }
  if (missing.empty()) return;
  // FAIL returns from SetUp, so the skip below is reached only when the variable is unset.
  if (std::getenv("TONWICK_REQUIRE_SOUND_SERVER") != nullptr) FAIL() << missing;
  GTEST_SKIP() << missing;
}

TemporarySink::TemporarySink(const std::string& description) {
  static std::atomic<int> counter = 0;
  // The process id keeps parallel test processes apart, and the counter keeps sinks within one
  // process apart.
  const std::string id = "tonwick_test_sink_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  device_ = {id, description, DeviceDirection::output};
  auto module = pactl("load-module module-null-sink rate=48000 sink_name=" + id +
                      " sink_properties=device.description=" + description);
  EXPECT_TRUE(module.has_value()) << module.error();
  // On success pactl prints the new module's index. If loading failed this stays empty, and unload
  // does nothing.
  if (module) module_ = *module;
}

TemporarySink::~TemporarySink() { unload(); }

void TemporarySink::unload() {
  if (module_.empty()) return;
  auto unloaded = pactl("unload-module " + module_);
  EXPECT_TRUE(unloaded.has_value()) << unloaded.error();
  // Forgetting the index makes a second unload, such as the one in the destructor, do nothing.
  module_.clear();
}

}  // namespace tonwick::testing_support
