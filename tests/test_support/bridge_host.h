#pragma once

#include "shell/bridge_service.h"
#include "studio/studio.h"
#include "platform/dialogs/fake_dialogs.h"
#include "platform/opener/fake_opener.h"
#include "test_support/fake_backend.h"

#include <mutex>
#include <thread>

namespace tonwick {

// The desktop of a program without windows: every dialog is cancelled, nothing is opened.
struct HeadlessDesktop {
  FakeDialogs dialogs;
  FakeOpener opener;
};

// The real studio and library in `data_folder`, with engines that record and play nothing.
inline std::expected<Studio, std::string> open_studio_with_fake_audio(const std::filesystem::path& data_folder,
                                                                      HeadlessDesktop& desktop) {
  return open_studio(
      data_folder, [] { return std::make_unique<FakeBackend>(std::make_shared<FakeBackendScript>()); },
      {desktop.opener});
}

// The application's bridge thread with a plain mutex as the application lock:
// a pass every 50 ms over the real studio until the thread is stopped.
inline std::jthread start_bridge_thread(const BridgeHost& host, Studio& studio, std::mutex& application_lock) {
  return std::jthread([&host, &studio, &application_lock](std::stop_token stop) {
    BridgeService service(host);
    mcp_bridge_loop(stop, [&] {
      std::lock_guard lock(application_lock);
      StudioBridge bridge(studio);
      service.serve_pass(bridge);
      return true;
    });
  });
}

}  // namespace tonwick
