// A headless stand-in for Tonwick: the real studio and library in the data folder,
// a fake audio engine, and the real bridge service every 50 ms. Tests of twk-mcp
// start it (also under the name "Tonwick" beside twk-mcp) and end it with SIGTERM.

#include "shell/bridge_service.h"
#include "studio/studio.h"
#include "test_support/fake_backend.h"
#include "transport/data_folder.h"

#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

namespace tonwick {
namespace {

// The studio on the real library, with engines that record and play nothing.
std::expected<Studio, std::string> open_host_studio(const std::filesystem::path& data_folder) {
  return open_studio(data_folder, [] { return std::make_unique<FakeBackend>(std::make_shared<FakeBackendScript>()); });
}

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--mcp-launch") {
      std::fprintf(stderr, "tonwick_test_host: unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::filesystem::path data_folder = data_dir();
  auto studio = open_host_studio(data_folder);
  if (!studio) {
    std::fprintf(stderr, "Failed to setup app: %s\n", studio.error().c_str());
    return 1;
  }
  auto host = init_bridge(data_folder);
  if (!host) {
    std::fprintf(stderr, "Failed to setup app: %s\n", host.error().c_str());
    return 1;
  }

  std::mutex application_lock;
  std::jthread bridge_thread([&](std::stop_token stop) {
    mcp_bridge_loop(stop, [&] {
      std::lock_guard lock(application_lock);
      StudioBridge bridge(*studio);
      serve_bridge_pass(*host, bridge);
      return true;
    });
  });

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;  // the bridge thread stops and is joined on the way out
}

}  // namespace
}  // namespace tonwick

int main(int argc, char** argv) { return tonwick::run(argc, argv); }
