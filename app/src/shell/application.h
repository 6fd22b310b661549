#pragma once

// The application's start-up, shared by the desktop program and the headless
// test host: opens the studio in the data folder, builds the application
// state, puts the stored theme on "main" before it is first shown, shows it
// unless started by twk-mcp, prepares the bridge folder and starts the bridge
// thread. Afterwards it answers the desktop shell's handlers.

#include "platform/audio/audio_host.h"
#include "platform/dialogs/dialogs.h"
#include "platform/opener/opener.h"
#include "platform/shell/desktop_shell.h"
#include "shell/app_state.h"
#include "shell/before_exit.h"
#include "shell/blocking_pool.h"
#include "shell/bridge_service.h"
#include "shell/shell_context.h"
#include "studio/studio.h"
#include "util/clock.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tonwick {

// The argument with which twk-mcp starts the program: "main" stays hidden, and
// a second launch that carries it leaves the running program as it is.
inline constexpr std::string_view kMcpLaunchArgument = "--mcp-launch";

// True when one of `arguments` is exactly "--mcp-launch" (the program path counts too).
bool has_mcp_launch_argument(const std::vector<std::string>& arguments);

// The arguments with which the program starts again after an update: those it
// was started with, without "--mcp-launch" when a window was shown, so that the
// new program comes up as the user saw this one.
std::vector<std::string> arguments_for_restart(std::vector<std::string> arguments, bool window_shown);

// The running program's answer to a second launch: nothing when it carries
// "--mcp-launch", else "main" is shown and then focused, each failure ignored.
// A minimized "main" stays minimized: the shell does not focus a minimized window.
void single_instance_callback(DesktopShell& shell, const std::vector<std::string>& arguments);

// What the program hands to the application. All of it outlives the Application.
struct ApplicationServices {
  DesktopShell& shell;
  Dialogs& dialogs;
  Opener& opener;
  // The device layer shared by the monitors and the engine objects.
  std::shared_ptr<AudioHost> audio_host;
  // Makes the recorder's and the background machine's engine objects.
  BackendFactory make_backend;
  // The user's Documents folder, where the folder picker starts; nothing when unknown.
  std::function<std::optional<std::filesystem::path>()> documents_folder;
  const MonotonicClock* clock = &system_monotonic_clock();
  // Runs once on the opened studio before anything else sees it. Test hosts
  // use it to preset settings (the assistant's access switch); may be empty.
  std::function<void(Studio&)> adjust_studio = {};
};

class Application {
 public:
  // The whole start-up, in order; the error text ends start-up, and the
  // program reports it as "Failed to setup app: " + text.
  static std::expected<std::unique_ptr<Application>, std::string> setup(
      ApplicationServices services, const std::filesystem::path& data_folder,
      const std::vector<std::string>& arguments);

  // Stops and joins the bridge thread, then the studio lane, the tasks and the
  // jobs, in that order, each pool waiting for its running jobs; the context and
  // the state they use go after them. The shell must no longer deliver to handlers().
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The handlers the program registers with the desktop shell; they refer to this
  // object. Until they are registered there is no application state to reach, and
  // the shell drops window events and refuses commands.
  ShellHandlers handlers();

  // Finishes and saves a take still being recorded before the program restarts
  // (before_exit.h); `ready` gets the outcome on the studio lane.
  void prepare_restart(RestartReady ready) { finish_take_before_restart(context_, std::move(ready)); }
  // Finishes and saves a take still being recorded as the program ends, and
  // waits for it (before_exit.h). Once the shell delivers nothing more.
  std::expected<void, std::vector<std::string>> finish_take_before_exit() {
    return tonwick::finish_take_before_exit(context_);
  }
  // Abandons the long work of the commands (an import, an export, a backup):
  // the program ends without waiting for it.
  void abandon_work() { state_->work_stop.stop_all(); }

  AppState& state() { return *state_; }
  ShellContext& context() { return context_; }
  const BridgeHost& bridge() const { return bridge_; }
  // False once the bridge thread has ended (a poisoned application lock ends it).
  bool bridge_serving() const { return bridge_serving_.load(); }

 private:
  Application(ApplicationServices& services, std::unique_ptr<AppState> state, BridgeHost bridge);
  void start_bridge_thread();

  DesktopShell& shell_;
  std::unique_ptr<AppState> state_;
  BridgeHost bridge_;
  // The context refers to the pools below it, which are built after it; it is
  // only used once the constructor is done.
  ShellContext context_;
  // Members go in reverse order, so each pool waits for its running jobs while
  // the context and the state that those jobs use are still there: the studio
  // lane first, then the tasks, then the jobs that a task may be waiting for.
  BlockingPool jobs_;
  BlockingPool tasks_;
  BlockingPool studio_lane_;
  std::atomic<bool> bridge_serving_{false};
  std::jthread bridge_thread_;  // last, so that it stops before anything it uses goes
};

}  // namespace tonwick
