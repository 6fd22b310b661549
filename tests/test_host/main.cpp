// A headless stand-in for Tonwick: the real studio and library in the data folder,
// a fake audio engine, and the real bridge service every 50 ms. Tests of twk-mcp
// start it (also under the name "Tonwick" beside twk-mcp) and end it with SIGTERM.
// With TONWICK_TEST_MCP_ENABLED=1 in the environment the library's MCP access is
// switched on at start, as if the user had done it.

#include "shell/bridge_service.h"
#include "studio/studio.h"
#include "test_support/bridge_host.h"
#include "transport/data_folder.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

namespace tonwick {
namespace {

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
  HeadlessDesktop desktop;
  auto studio = open_studio_with_fake_audio(data_folder, desktop);
  if (!studio) {
    std::fprintf(stderr, "Failed to setup app: %s\n", studio.error().c_str());
    return 1;
  }
  if (const char* enabled = std::getenv("TONWICK_TEST_MCP_ENABLED"); enabled && std::string_view(enabled) == "1") {
    studio->store.db.permissions.enabled = true;
  }
  auto host = init_bridge(data_folder);
  if (!host) {
    std::fprintf(stderr, "Failed to setup app: %s\n", host.error().c_str());
    return 1;
  }

  std::mutex application_lock;
  std::jthread bridge_thread = start_bridge_thread(*host, *studio, application_lock);

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;  // the bridge thread stops and is joined on the way out
}

}  // namespace
}  // namespace tonwick

int main(int argc, char** argv) { return tonwick::run(argc, argv); }
