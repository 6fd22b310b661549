#pragma once

// What the commands, the window-event handler and the mini window reach: the
// application state, the desktop shell and the threads that do the work off
// the shell's main thread.

#include "platform/audio/audio_host.h"
#include "platform/dialogs/dialogs.h"
#include "platform/shell/desktop_shell.h"
#include "shell/app_state.h"
#include "shell/blocking_pool.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tonwick {

struct ShellContext {
  AppState& state;
  DesktopShell& shell;
  Dialogs& dialogs;
  // The device layer of the monitors' device lists and device tests.
  std::shared_ptr<AudioHost> audio_host;
  // The user's Documents folder, where the folder picker starts; nothing when unknown.
  std::function<std::optional<std::filesystem::path>()> documents_folder;

  // One thread, work in arrival order: the synchronous commands and the window
  // events' studio work, which the main thread must never wait for.
  BlockingPool& studio_lane;
  // The commands that run as tasks.
  BlockingPool& tasks;
  // The blocking jobs those tasks hand off and await.
  BlockingPool& jobs;
};

}  // namespace tonwick
